// kelvara-cli's argument parsing through CliMain. The input's zero bytes
// separate the arguments. Nothing here may start a simulation or a planner
// run, nor read whatever file a path names: `run`, `plan`, `motion`, `check` and `camera` get two
// unknown options appended, which every parse of theirs refuses (no option
// takes a value that starts with "--", so the first one is refused as a
// missing value or as an unknown option), so their whole option loops are
// fuzzed without reaching the action. `urdf` gets the same, so that no
// --param FILE is read.
#include "Cli.h"
#include "FuzzCheck.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kMaxArguments = 24;
constexpr std::uint32_t kMaxRandomCount = 100;

bool IsOption(const std::string& a) { return a.size() >= 2 && a[0] == '-' && a[1] == '-'; }

// The strict number rules, spelt out: an optional sign (ParseInt) or none
// (ParseU32), then decimal digits only, and a value in range.
bool Digits(const std::string& a, std::size_t from) {
  if (from >= a.size()) return false;
  for (std::size_t i = from; i < a.size(); ++i)
    if (a[i] < '0' || a[i] > '9') return false;
  return true;
}

void CheckNumberRules(const std::string& a) {
  const bool sign = !a.empty() && (a[0] == '+' || a[0] == '-');
  const bool digits = Digits(a, sign ? 1 : 0);
  long long wide = 0;
  bool inRange = true;
  for (std::size_t i = sign ? 1 : 0; digits && i < a.size() && inRange; ++i) {
    wide = wide * 10 + (a[i] - '0');
    inRange = wide <= 4294967296LL;
  }
  if (sign && a[0] == '-') wide = -wide;

  int i = 0;
  const bool intOk = digits && inRange && wide >= INT_MIN && wide <= INT_MAX;
  FuzzCheck(ParseInt(a.c_str(), i) == intOk, "ParseInt: [+-]digits within int");
  if (intOk) FuzzCheck(i == wide, "ParseInt's value");

  std::uint32_t u = 0;
  const bool u32Ok = Digits(a, 0) && inRange && wide <= UINT32_MAX;
  FuzzCheck(ParseU32(a.c_str(), u) == u32Ok, "ParseU32: digits within 32 bits");
  if (u32Ok) FuzzCheck(u == wide, "ParseU32's value");
}

// `random SEED COUNT` prints COUNT lines: keep COUNT small.
bool RandomCountTooLarge(const std::vector<std::string>& args) {
  int positional = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (IsOption(args[i])) continue;
    if (++positional == 2) {
      std::uint32_t count = 0;
      return ParseU32(args[i].c_str(), count) && count > kMaxRandomCount;
    }
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"kelvara-cli"};
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end) {
    const char* zero = static_cast<const char*>(std::memchr(p, '\0', end - p));
    const char* stop = zero ? zero : end;
    args.emplace_back(p, stop);
    p = zero ? zero + 1 : end;
    if (args.size() > kMaxArguments) return 0;
  }
  for (std::size_t i = 1; i < args.size(); ++i) CheckNumberRules(args[i]);

  const std::string sub = args.size() >= 2 ? args[1] : "";
  const bool mustFail =
      sub == "run" || sub == "plan" || sub == "check" || sub == "urdf" || sub == "motion" || sub == "camera";
  if (mustFail) {
    args.emplace_back("--x");
    args.emplace_back("--x");
  }
  if (sub == "random" && RandomCountTooLarge(args)) return 0;

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = CliMain(static_cast<int>(args.size()), argv.data());
  if (mustFail)
    FuzzCheck(status == kExitUsage || status == 0, "run/plan/check/urdf/motion/camera refuse the appended option");
  else FuzzCheck(status == 0 || status == 1 || status == kExitUsage, "exit 0, 1 or 64");
  return 0;
}
