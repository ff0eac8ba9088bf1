#pragma once

// A test that runs in a run directory of its own, with the panel's files (RobotParam.txt and
// depth1.txt of data/), made afresh for each test and removed after it.

#include "KelvaraSim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class RunDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    m_oldDir = fs::current_path();
    m_dir = fs::temp_directory_path() /
            ("kelvara-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "RobotParam.txt", m_dir / "RobotParam.txt");
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "depth1.txt", m_dir / "depth1.txt");
    fs::current_path(m_dir);
    CKelvaraSim::m_Stop = true;
    CKelvaraSim::m_GUI = false;
  }
  void TearDown() override {
    std::filesystem::current_path(m_oldDir);
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_oldDir, m_dir;
};
