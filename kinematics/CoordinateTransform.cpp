#include "CoordinateTransform.h"

#include "NumberText.h"
#include "TextFile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

const char kLoadFailedText[] = "RobotParam.txtの読み込みに失敗";
const char kCaption[] = "座標変換クラス";

void PrintMessage(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

std::atomic<CCoordinateTransform::MessageHook> g_messageHook{PrintMessage};

// White space as the C library's scanning sees it in the "C" locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A line "WORD<white space>NUMBER": the first word is skipped unread, the number is the value.
// value keeps what it had when there is no number after the word; true when it was set. `whole`
// says whether nothing but blanks follows the number.
bool ParseValue(const char* chunk, double& value, bool& whole) {
  whole = false;
  const char* p = chunk;
  while (IsSpace(*p)) ++p;
  if (*p == '\0') return false;
  while (*p != '\0' && !IsSpace(*p)) ++p;
  char* end = nullptr;
  // Numbers in the file always use a decimal point, whatever locale the process runs in.
  const double v = ParseDoubleC(p, &end);
  if (end == p) return false;
  value = v;
  while (IsSpace(*end)) ++end;
  whole = *end == '\0';
  return true;
}

}  // namespace

void CCoordinateTransform::SetMessageHook(MessageHook hook) {
  g_messageHook.store(hook != nullptr ? hook : PrintMessage);
}

CCoordinateTransform::CCoordinateTransform() : CCoordinateTransform("RobotParam.txt") {}

CCoordinateTransform::CCoordinateTransform(const char* path)
    : m_CameraPos{}, m_TiltShaftPos{}, m_LeftArmPos{}, m_RightArmPos{} {
  if (!LoadRobotParam(path)) g_messageHook.load()(kLoadFailedText, kCaption);
}

CCoordinateTransform::CCoordinateTransform(FILE* file, ValueHook onValue, void* context)
    : m_CameraPos{}, m_TiltShaftPos{}, m_LeftArmPos{}, m_RightArmPos{} {
  LoadRobotParam(file, onValue, context);
}

bool CCoordinateTransform::LoadRobotParam(const char* path) {
  // A FIFO would block the open and a directory is not the file: both count
  // as a file that cannot be opened.
  FILE* file = OpenRegularFile(path);
  if (file == nullptr) return false;
  LoadRobotParam(file);
  return true;
}

void CCoordinateTransform::LoadRobotParam(FILE* file, ValueHook onValue, void* context) {
  // Keys in the order they are searched for; the first one found in a chunk decides.
  struct Key {
    const char* name;
    double* value;
  };
  const Key keys[] = {
      {"TILT_SHAFT_X", &m_TiltShaftPos[0]}, {"TILT_SHAFT_Y", &m_TiltShaftPos[1]},
      {"TILT_SHAFT_Z", &m_TiltShaftPos[2]}, {"CAMERA_X", &m_CameraPos[0]},
      {"CAMERA_Y", &m_CameraPos[1]},        {"CAMERA_Z", &m_CameraPos[2]},
      {"LEFTARM_X", &m_LeftArmPos[0]},      {"LEFTARM_Y", &m_LeftArmPos[1]},
      {"LEFTARM_Z", &m_LeftArmPos[2]},      {"RIGHTARM_X", &m_RightArmPos[0]},
      {"RIGHTARM_Y", &m_RightArmPos[1]},    {"RIGHTARM_Z", &m_RightArmPos[2]},
  };
  // Chunks of at most 255 characters: a longer line is read on as the next chunk.
  char chunk[256];
  std::size_t line = 1;
  while (std::fgets(chunk, sizeof chunk, file) != nullptr) {
    for (const Key& key : keys) {
      if (std::strstr(chunk, key.name) != nullptr) {
        bool whole = false;
        const bool set = ParseValue(chunk, *key.value, whole);
        // A chunk cut from a long line may end anywhere: only a line's last chunk is judged.
        if (!whole && std::strchr(chunk, '\n') == nullptr && !std::feof(file)) whole = true;
        if (onValue != nullptr) onValue(context, key.name, set ? *key.value : std::nan(""), line, set && whole);
        break;
      }
    }
    if (std::strchr(chunk, '\n') != nullptr) ++line;
  }
  std::fclose(file);
}
