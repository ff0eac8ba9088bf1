#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// kelvara-cli: the headless companion. Exit codes shared by every subcommand.
inline constexpr int kExitUsage = 64;

// Runs the whole command line (argv[0] is the program name).
int CliMain(int argc, char** argv);

// One subcommand: argv[0] is the subcommand's name, argv[1..] its arguments.
int CliFk(int argc, char** argv);
int CliIk(int argc, char** argv);
int CliCollide(int argc, char** argv);
int CliRandom(int argc, char** argv);
int CliPlan(int argc, char** argv);
int CliRun(int argc, char** argv);
int CliCheck(int argc, char** argv);
int CliMotion(int argc, char** argv);
int CliUrdf(int argc, char** argv);
int CliCamera(int argc, char** argv);

// Strict number parsing: the whole text must be one number.
bool ParseDouble(const char* text, double& out);
bool ParseU32(const char* text, std::uint32_t& out);
bool ParseInt(const char* text, int& out);
// Six angles (radians, finite, within single precision) after the option argv[i]; on success i
// is left at the last of them; false with a usage message in `error`.
bool ParseSixAngles(int argc, char** argv, int& i, double q[6], std::string& error);
// The motion search's budget of --samples N: a whole number from 100 to kMostMotionSamples;
// false with why otherwise.
bool ParseSamples(const char* text, std::size_t& samples, std::string& why);
// "left" -> true, "right" -> false; anything else fails.
bool ParseArm(const char* text, bool& left);

// True when argv[i] has the `count` values option argv[i] takes. A missing value, or one that
// is an option itself (it starts with "--"; a negative number such as -150 is a value), is a
// usage error naming the option, "--pass-out needs a FILE" or "--pass-out needs a FILE, not
// the option --seed": returns false with the exit code in status.
bool OptionHasValues(const char* subcommand, int argc, char** argv, int i, int count, const char* what,
                     int& status);
// X Y Z of a hand goal in integer millimetres, read strictly (ParseInt): a text that is not
// one is a usage error naming it.
bool ParseGoal(const char* subcommand, char* const texts[3], int goal[3], int& status);

// The files a command writes, checked before it plans or runs anything by
// CheckOutputTargets (nullptr for an output not asked for): a refused one is
// a usage error "cannot write FILE: why"; false with the exit code in status.
bool CheckOutputsOption(const char* subcommand, const std::vector<const char*>& outputs,
                        const std::vector<std::string>& inputs, int& status);

// Loads an obstacle file for --obstacles (a mesh's surfaces sampled every meshSpacing mm); on
// failure prints its one-line error ("scene.xyz:12: expected three numbers") to stderr and
// returns false.
class CObstaclePoints;
bool LoadObstaclesOption(const char* path, CObstaclePoints& points, double meshSpacing);
// Reads --mesh-spacing MM at argv[i] (advancing i past the value): once, a number from 0.5 to
// 100; otherwise a usage error, false with the exit code in status.
// A --mesh-spacing without a scene to sample: a usage error (status set), so that it is not
// taken for having had an effect.
bool MeshSpacingHasAScene(const char* subcommand, bool spacingSeen, bool sceneGiven, int& status);
bool MeshSpacingOption(const char* subcommand, int argc, char** argv, int& i, bool& seen, double& mm,
                       int& status);

// Prints "kelvara-cli: MESSAGE" and the subcommand's usage line to stderr;
// returns kExitUsage.
int UsageError(const char* subcommand, const std::string& message);
// True when any argument is --help; prints the subcommand's usage to stdout.
bool WantsHelp(int argc, char** argv);
const char* UsageOf(const char* subcommand);
