/*
 * Maps the first command-line word to a subcommand through one table, which also supplies the
 * usage and help texts, and holds the argument helpers subcommands share. CliMain looks the word
 * up, answers --help before anything runs, and otherwise calls the row's function with the
 * arguments shifted by one. A subcommand's exit code then passes through FinishOutput, which
 * flushes stdout and turns a failed write into exit 1. The helpers report by return value: most
 * return false on bad input, and several also print a usage error and put exit code 64 into a
 * status reference for the caller to return.
 */
#include "Cli.h"

#include "AtomicFile.h"
#include "MotionPlanner.h"
#include "NumberText.h"
#include "ObstacleFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row of the table that drives dispatch, the usage listing and --help. The pointers refer to
// string literals, so rows own nothing and the texts live as long as the program.
struct Subcommand {
  // Compared with strcmp, so the word typed must match in full and in case; abbreviations are not
  // recognised.
  const char* name;
  // Called with argv[0] as the subcommand's own name and argc counting it, the same shape main's
  // arguments have. The return value is the exit code wanted, which FinishOutput may still replace
  // with 1.
  int (*run)(int, char**);
  // Starts with the subcommand's name, because the printers put just "kelvara-cli " in front of
  // it. It has no final newline; the printers add what follows. It may hold a newline inside, as
  // motion's second form does, and then a usage error spans two lines.
  const char* usage;
  // May be null, in which case WantsHelp stops after the usage line. The text has to end with its
  // own newline, since nothing is added after it.
  const char* details = nullptr;  // printed by --help after the usage line
};

// The order here is the order of the general usage listing. A new subcommand needs a row here and
// its function declared in Cli.h; dispatch, usage errors and --help then pick it up. Defaults,
// ranges and exit codes quoted in these texts are plain words, not derived from the code that
// applies them, so a change there has to be repeated here.
const Subcommand kSubcommands[] = {
    {"fk", CliFk, "fk ARM Q1 Q2 Q3 Q4 Q5 Q6",
     "The hand pose of ARM (left or right) at joint angles Q1..Q6 (radians) as the arm information\n"
     "box shows it: prints X Y Z ROLL PITCH YAW, the hand point in mm (robot frame: x forward,\n"
     "y to the robot's left, z up) and its roll, pitch, yaw in RADIANS.\n"},
    {"ik", CliIk, "ik ARM X Y Z [ROLL PITCH YAW] [--all]",
     "The goal conversion of ARM's Move: the hand goal X Y Z in mm (robot frame; decimals allowed)\n"
     "and ROLL PITCH YAW in DEGREES (default 0 0 0) to joint angles Q1..Q6 in radians. The\n"
     "conversion clamps angles and still answers: when that answer's hand misses the goal by more\n"
     "than 0.1 mm, stderr says by how much and why (the answer is printed all the same).\n"
     "  --all   every branch whose hand reaches the pose exactly (up to 8: shoulder, elbow, wrist),\n"
     "          one line each, \"branch B Q1 ... Q6\" (B's bits: 4 shoulder, 2 elbow, 1 wrist); the\n"
     "          hand as the conversion leaves it (fk prints its roll as ROLL - 180 degrees)\n"
     "Exit 0, 1 no solution (\"no solution\" on stderr).\n"},
    {"collide", CliCollide, "collide ARM Q1 Q2 Q3 Q4 Q5 Q6 X Y Z",
     "Whether the point X Y Z (mm, robot frame) lies inside ARM's collision cylinders at joint\n"
     "angles Q1..Q6 (radians): prints \"hit K\" (K the segment 5, 4, 3 or 2) or \"free\".\n"},
    {"random", CliRandom, "random SEED [COUNT] [--unit]",
     "The planner's random source seeded with SEED (0 to 4294967295): COUNT outputs (default 10),\n"
     "32-bit words, or with --unit numbers in [0, 1].\n"},
    {"plan", CliPlan, "plan [--seed SEED] [--obstacles FILE [--mesh-spacing MM]] [--pass-out FILE [--right A1 ... A6]] X Y Z",
     "The left Move's planning request for the hand goal X Y Z (integer mm, robot frame). Prints\n"
     "the planner's console lines, then the path in the order the arm is commanded,\n"
     "  path I A1 A2 A3 A4 A5 A6\n"
     "with the angles in DEGREES (the planner's unit; pass files take radians).\n"
     "  --seed SEED       reseed the planner's random source\n"
     "  --obstacles FILE  plan around FILE's points instead of the built-in set: one point per\n"
     "                    line, X Y Z in mm (robot frame), separated by blanks, tabs or one\n"
     "                    comma; '#' starts a comment. A colliding configuration's hit may be\n"
     "                    counted against another cylinder than with the built-in order.\n"
     "                    By FILE's extension: .stl, .obj, .off and .ply with faces are meshes\n"
     "                    (their surfaces sampled), .ply and .pcd clouds are read as points\n"
     "                    (mm, robot frame)\n"
     "  --mesh-spacing MM the spacing of a mesh's samples, 0.5 to 100 mm (default 5)\n"
     "  --pass-out FILE   save the path as a pass file for run --pass and the panel: the start\n"
     "                    configuration, then the path; radians; written whole or not at all\n"
     "                    (a temporary file beside FILE, renamed over it). FILE must be a plain\n"
     "                    file or new: a directory, device, FIFO, symbolic link, a file with\n"
     "                    other hard links or the obstacle file is refused before planning.\n"
     "                    An existing FILE keeps its permissions.\n"
     "  --right A1 ... A6 the right arm's angles in that file (radians, within single precision;\n"
     "                    default its Start target)\n"
     "X Y Z are whole numbers (a sign allowed). A value that starts with \"--\" is taken for a\n"
     "forgotten value (name such a file ./--NAME).\n"
     "Exit 0 planned, 1 no solution or the pass file cannot be written, 2 no path, 64 usage,\n"
     "a bad obstacle file or a refused pass file.\n"},
    {"run", CliRun,
     "run [--gui | --realtime] [--manual] [--step S] [--seed SEED] [--slow] [--obstacles FILE [--mesh-spacing MM]] "
     "[--record FILE [--record-every K]] [--settle] [--capture FILE] [--plan-obstacles FILE] [--hold] [--keep-going] [--fail-on-contact] [--left X Y Z | --right X Y Z | --move ARM X Y Z [MOVE OPTIONS] | "
     "--move both LX LY LZ RX RY RZ [MOVE OPTIONS] | --pass FILE ...]",
     "A whole session in the current directory (RobotParam.txt, depth1.txt): what Start does, then\n"
     "\"ready\" once the robot is in its initial posture, then the actions in order, each followed by\n"
     "  joints L A1 .. A6 R A1 .. A6   (DEGREES)\n"
     "  hand L X Y Z R X Y Z            (mm, robot frame)\n"
     "and at the end \"simulated T s in N steps\" (and, with --obstacles or --move, the engine's\n"
     "contacts: \"contacts: N robot-scene, M arm-arm\" and the first contact; robot-scene counts\n"
     "the links against the obstacles, arm-arm the links against the robot itself: the other arm,\n"
     "the torso, the head, the other arm's shoulder column).\n"
     "Actions:\n"
     "  --left X Y Z      the left Move (whole mm, robot frame): planned path, node by node\n"
     "  --right X Y Z     the right Move (whole mm): straight to the goal's joint angles\n"
     "  --move ARM X Y Z  a safe motion of ARM (left or right) to X Y Z (mm, decimals allowed):\n"
     "                    planned around the run's obstacles (and the cubes depth1.txt put into\n"
     "                    the world) with the other arm held, shortened,\n"
     "                    timed (0.4 rad/s, 1 rad/s^2) and followed to the goal without stops;\n"
     "                    the options after it are motion's: --rpy R P Y, --free-axis,\n"
     "                    --any-orientation, --to A1 ... A6 (no X Y Z), --line, --other-may-move,\n"
     "                    --speed RAD/S, --accel RAD/S2, --clearance MM, --samples N\n"
     "  --move both LX LY LZ RX RY RZ  both arms at once (each arm's options --left-..., --right-...)\n"
     "  --pass FILE       the dual-arm playback of a pass file (radians)\n"
     "Options:\n"
     "  --gui             with the viewer (in real time); --realtime: real time without it\n"
     "  --manual          manual mode (no actions then: the arms follow the jog velocities)\n"
     "  --step S          the integration step, seconds (1e-06 to 1; default 0.01)\n"
     "  --seed SEED       the planners' random seed (--left, --move; default from the clock)\n"
     "  --slow            the playback holds each pose 500 ms instead of 10 ms\n"
     "  --obstacles FILE  the scene (X Y Z per line, mm) in the world in place of the built-in\n"
     "                    cubes, and around which --move plans; or a mesh (.stl, .obj, .off, .ply\n"
     "                    with faces) or a point cloud (.ply, .pcd), as plan reads them\n"
     "  --mesh-spacing MM the spacing of a mesh's samples, 0.5 to 100 mm (default 5)\n"
     "  --record FILE     the trajectory as CSV (t in s, angles in radians, hand points in mm) after\n"
     "                    every K-th step (--record-every K, default 1); written beside FILE as\n"
     "                    the run goes and renamed over it when the run ends\n"
     "  --settle          after \"ready\", wait until both arms hold their Start targets (the\n"
     "                    posture motion plans from by default) and print \"settled\"; not with\n"
     "                    --manual\n"
     "  --plan-obstacles FILE  the points --move plans around in place of the world's obstacles (for\n"
     "                    example what the camera saw, camera --points); the world keeps --obstacles\n"
     "  --capture FILE    once the robot is ready (and settled), the head camera's depth image of the\n"
     "                    world as it stands, as camera -o writes it (the format Start reads in depth1.txt;\n"
     "                    --capture depth1.txt gives it to the next Start)\n"
     "  --hold            with --gui: keep the viewer's window and the final pose after the run\n"
     "                    until the window is closed\n"
     "  --keep-going      carry out the actions after a failed one (by default the run stops at the\n"
     "                    first failed action, the robot holding where it is)\n"
     "  --fail-on-contact exit 4 when the engine counted any contact (and print the contacts line)\n"
     "Without a window the run is in simulated time: the same arguments with --seed give the same\n"
     "bytes. Exit 0, 1 Start failed or a write failed, 2 an action failed (why on stderr), 3 not\n"
     "ready within 60 s (or, with --settle, not settled), 4 with --fail-on-contact a contact was\n"
     "counted, 64 usage.\n"},
    {"check", CliCheck, "check PASSFILE [--model robot|planner] [--obstacles FILE [--mesh-spacing MM]] [--resolution DEG] "
     "[--clearance MM]",
     "Reads PASSFILE as the playback does and prints one line per problem, in line order:\n"
     "  line N: malformed from value K, the previous line's values kept from there\n"
     "  line N: left joint J at A\u00b0 is outside the planner's limits MIN..MAX\n"
     "  line N: ARM joint J turns A\u00b0 from line M, within the servo's 1\u00b0 band of a half turn: ...\n"
     "and, with the robot's own shapes (--model robot, the default):\n"
     "  line N: BODY is D mm from obstacle point X Y Z, closer than the E mm needed at the waypoint\n"
     "  line N: BODY is D mm from PART, closer than the E mm needed on the way from line M, P% along\n"
     "  line N: BODY overlaps BODY by D mm, with E mm needed ...\n"
     "  line N: BODY cannot be proved clear of obstacle point X Y Z (the nearest, D mm away) ...\n"
     "or, with the planner's cylinders (--model planner, the left Move's model):\n"
     "  line N: ARM arm hits obstacle point X Y Z with segment S at the waypoint\n"
     "  line N: ARM arm hits obstacle point X Y Z with segment S on the way from line M, P% along\n"
     "  line N: the arms come within C mm of each other at the waypoint (or on the way ...)\n"
     "  line N: ARM arm cannot be proved clear of obstacle point X Y Z (nearest segment S) on ...\n"
     "and last \"checked L lines: P problems\". A is the file's angle in degrees, before the\n"
     "planner's wrap; X Y Z are mm in the robot frame; BODY is an arm's body (\"left link 3\",\n"
     "\"right finger 1\"), PART the torso, a part of the head or the other arm's shoulder\n"
     "column; D is the gap found and E the gap the body needs there (in tenths of a mm, or as many\n"
     "more digits as tell them apart): the clearance, plus what a degree's turn of every joint can\n"
     "move the body (the playback rests anywhere within that band of a line's angles), plus, for\n"
     "obstacle points, the 4.33 mm by which the world's box around a point stands proud of it; C\n"
     "is the planner's capsules' gap rounded up to 0.1 mm, 0 when they overlap; P is the share of\n"
     "the motion's\n"
     "time, a whole percent from 1 to 99. Line 1 is checked as a posture only (where the arms\n"
     "are before it is not known); the motion into every later line is the servo's from the line\n"
     "before (each joint the shorter way, through \u00b1180\u00b0 where that is shorter: the hinges\n"
     "have no stop there). Each motion is proved clear as a whole (conservative advancement:\n"
     "nothing hides between samples); with the planner's cylinders, one that is not is sampled\n"
     "every DEG degrees of joint turn (default 1, at least 0.001) to name its first offending\n"
     "moment. Gaps closer than MM (default 0: overlapping) are reported. The obstacle points are\n"
     "FILE's (as plan --obstacles reads it, a mesh's surfaces sampled every --mesh-spacing MM,\n"
     "default 5; a bad FILE is exit 64), or the built-in ones: the planner's 88, of which the\n"
     "robot's shapes take the table's edge (18; the others stand for the robot's own chest\n"
     "columns and shoulder bar).\n"
     "Exit 0 no problem, 2 problems, 1 PASSFILE cannot be opened or is not a regular file.\n"},
    {"motion", CliMotion,
     "motion ARM X Y Z [--rpy R P Y | --free-axis | --any-orientation | --line] [--to A1 ... A6] "
     "[--other-may-move] [--from A1 ... A6] [--other A1 ... A6] [--obstacles FILE [--mesh-spacing MM]] [--clearance MM] "
     "[--seed SEED] [--samples N] [--speed RAD/S] [--accel RAD/S2] [--pass-out FILE] [--trajectory-out FILE [--step S]]\n"
     "       motion both LX LY LZ RX RY RZ [--left-rpy R P Y] [--right-to A1 ... A6] [--left-from A1 ... A6] ...",
     "A motion that ARM (left or right) can run safely to the hand goal X Y Z (mm, robot frame;\n"
     "the hand straight ahead, ik's roll, pitch, yaw 0): a joint-space path from the arm's start to\n"
     "one of the goal's exact inverse kinematics configurations (every branch within the limits and\n"
     "clear is a goal; the timed duration decides), every node and every straight segment between nodes proved clear\n"
     "with the robot's own shapes (its bodies, the engine's capsules, against the obstacle points\n"
     "widened by the world's 4.33 mm boxes, the other arm held still, the torso, the head and the\n"
     "other arm's shoulder column; 1 mm more along the way); then shortened while every new\n"
     "segment is proved clear, and timed within the speed and acceleration limits without\n"
     "stopping at its nodes (the corners rounded by blends that are proved clear too, or made\n"
     "smaller until they are). Prints the shortened path, one line per node,\n"
     "  node I A1 A2 A3 A4 A5 A6\n"
     "joint angles in radians from the start (node 0) to the goal configuration, then\n"
     "  duration T s, length L rad, N nodes\n"
     "  goal: branch B (shoulder S, elbow E, wrist W)\n"
     "(T the timed motion's seconds, L the path's joint-space length, the goal configuration reached).\n"
     "  --rpy R P Y        the hand's roll, pitch, yaw in degrees, the pose fk prints (fk in radians)\n"
     "  --free-axis        the turn about the hand's axis free (sampled every 30 degrees)\n"
     "  --any-orientation  the hand point only (approach directions up to 90 degrees off ahead)\n"
     "  --to A1 ... A6     a joint goal, radians, instead of X Y Z\n"
     "  --line             a straight hand line from where the hand is, its orientation kept (within\n"
     "                     1 mm); one that cannot be followed says how far it got (exit 2)\n"
     "  --other-may-move   when the other arm is in the way, it yields and both arms move\n"
     "  --samples N        the search's budget of random samples (default 20000, 100 to 10000000)\n"
     "  both LX LY LZ RX RY RZ  both arms at once, the 12 joints planned, timed and followed together;\n"
     "                     each arm's goal options as --left-rpy, --right-free-axis,\n"
     "                     --left-any-orientation, --right-to (that arm's X Y Z left out); starts\n"
     "                     --left-from, --right-from; nodes \"node I L1 ... L6 R1 ... R6\"\n"
     "  --from A1 ... A6   the arm's start, radians (default: its Start target, the ready posture)\n"
     "  --other A1 ... A6  the other arm, radians (default: its Start target)\n"
     "  --obstacles FILE   plan around FILE's points (X Y Z per line, mm) instead of the built-in set;\n"
     "                     or a mesh (.stl, .obj, .off, .ply with faces) or a cloud (.ply, .pcd)\n"
     "  --mesh-spacing MM  the spacing of a mesh's samples, 0.5 to 100 mm (default 5)\n"
     "  --clearance MM     keep MM from every obstacle point, the other arm and the robot's own\n"
     "                     fixed parts (default 0)\n"
     "  --seed SEED        the planner's random seed (default: from the clock)\n"
     "  --speed RAD/S      each joint's speed limit, rad/s (default 0.4, the servo's; up to 3)\n"
     "  --accel RAD/S2     each joint's acceleration limit, rad/s^2 (default 1)\n"
     "  --pass-out FILE    also write the timed motion as a pass file (radians) that the playback\n"
     "                     follows safely: lines at most 1 degree apart per joint, the other arm\n"
     "                     held; the motion is planned with room for the servo's 1-degree band in\n"
     "                     every body, and the whole file proved clear as check proves it before it\n"
     "                     replaces FILE\n"
     "  --trajectory-out FILE  also write the timed motion as CSV: t,A1..A6,V1..V6 (s, rad, rad/s)\n"
     "                     every S seconds (--step S, default 0.01, the simulation's step); at most\n"
     "                     10,000,000 rows, more is a usage error before anything is written\n"
     "A goal with no configuration is refused before planning (no solution), with how far it lies\n"
     "outside the reach when the Moves' conversion says so.\n"
     "Joint limits, degrees: left 1: -50..20, 2: -86..80, 3: -60..250, 4: -180..180, 5: -120..0,\n"
     "6: -180..180 (the left Move's); right: none (its hinges' stops at +-180 hold nothing), every\n"
     "joint the shorter way round to its goal.\n"
     "Exit 0 planned, 1 no solution (or a missed goal) or the pass file cannot be written, 2 no\n"
     "path (the reason on stderr), 64 usage, a bad obstacle file or a pass file target that may not be replaced.\n"},
    {"urdf", CliUrdf, "urdf [--param FILE]",
     "Prints the robot as a URDF document: the arms' chain as fk computes it, the engine's bodies,\n"
     "masses and inertias, their capsules as the collision shapes, the hand frames left_hand and\n"
     "right_hand.\n"
     "Positions from FILE (default RobotParam.txt of the working directory), as Start reads it.\n"
     "Exit 0, 1 when FILE cannot be opened or is not a regular file.\n"},
    {"camera", CliCamera,
     "camera -o FILE [--obstacles FILE [--mesh-spacing MM]] [--left A1 ... A6] [--right A1 ... A6] [--png FILE] [--view FILE] [--points FILE] "
     "[--size W H] [--fov DEG] [--tilt DEG] [--range NEAR FAR] [--noise MM] [--seed N] [--param FILE]",
     "What the head's depth camera sees: the robot in a posture among the obstacles, ray cast pixel by\n"
     "pixel. The camera stands at CAMERA_X/Y/Z of RobotParam.txt (or --param FILE) and looks along +x,\n"
     "tilted down; a depth is the distance along its view in mm, 0 where nothing returns. Prints the\n"
     "camera and how many returns fell on the robot, the floor and the obstacles.\n"
     "  -o FILE            the depth file, as Start reads depth1.txt: the header line \"# kelvara-depth 1\n"
     "                     width W height H fx FX fy FY cx CX cy CY camera X Y Z tilt T left A1..A6 right\n"
     "                     A1..A6\", then one line of W depths (whole mm) per image row\n"
     "  --obstacles FILE   the scene (as run --obstacles puts it into the world; default the built-in cubes),\n"
     "                     any format --obstacles reads; --mesh-spacing MM as theirs\n"
     "  --left/--right A1 ... A6  the arm's angles, radians (default its Start target, the ready posture)\n"
     "  --png FILE         the depths as a 16-bit greyscale PNG in mm (returns beyond 65535 mm are 0,\n"
     "                     and stderr says how many)\n"
     "  --view FILE        an 8-bit PNG to look at: the nearest return white, the farthest dark, none black\n"
     "  --points FILE      the points the camera saw on the obstacles (X Y Z per line, mm), for --obstacles:\n"
     "                     the robot's own bodies and the floor left out\n"
     "  --size W H         pixels (default 640 480); --fov DEG the horizontal field of view (default 58)\n"
     "  --tilt DEG         down from straight ahead (default 35)\n"
     "  --range NEAR FAR   the depths returned, mm (default 200 4000)\n"
     "  --noise MM         a Gaussian depth noise of MM at 1 m, growing with the depth squared (default 0),\n"
     "                     repeatable with --seed N (default 1)\n"
     "Exit 0, 1 a file could not be written, 64 usage or a bad obstacle file.\n"},
};

// The stream is the caller's choice: stdout when help was asked for, so it can be piped, and
// stderr when the command line was wrong, so that a script reading stdout gets no usage text mixed
// into its data.
void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: kelvara-cli SUBCOMMAND [ARGS]\n");
  // Prints the short usage of each row and leaves out the details, which are long and come with
  // SUBCOMMAND --help.
  for (const Subcommand& s : kSubcommands) std::fprintf(to, "  kelvara-cli %s\n", s.usage);
  std::fprintf(to, "ARM is left or right; kelvara-cli SUBCOMMAND --help for one subcommand\n");
}

// Output that did not reach its destination (a full disk, a closed pipe) is
// a failure, whatever the subcommand thought of its work.
int FinishOutput(int code) {
  // A line-buffered stdout has failed at the write of a line already; the
  // reason is still in errno then.
  const int earlier = errno;
  // Cleared so that a value found after the flush belongs to the flush. The earlier value has to
  // be saved before this, or the reason of a write that failed during the subcommand would be
  // lost.
  errno = 0;
  // Both tests are needed. fflush reports data that fails to leave the buffer now, while ferror
  // remembers a write that failed earlier: with that one the buffer may already be empty and the
  // flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Picks the best reason at hand: the flush's own errno, else the one saved on entry, else EIO
    // so that the message has some text. For a full disk met by the flush this is ENOSPC. It is
    // copied before fprintf, which may change errno itself.
    const int err = errno != 0 ? errno : (earlier != 0 ? earlier : EIO);
    std::fprintf(stderr, "kelvara-cli: write error: %s\n", std::strerror(err));
    // Replaces the subcommand's code even when that was already a failure: a run that ended with 2
    // and could not deliver its output exits 1.
    return 1;
  }
  // With the output delivered, the subcommand's code goes through unchanged, 0 or not.
  return code;
}

}  // namespace

// Finds the usage line by exact name. The result points into the table, so callers must not free
// it and may keep it.
const char* UsageOf(const char* subcommand) {
  for (const Subcommand& s : kSubcommands)
    if (std::strcmp(s.name, subcommand) == 0) return s.usage;
  // A name without a row gets this general form instead of null, so callers can hand the result
  // straight to printf's %s.
  return "SUBCOMMAND [ARGS]";
}

// Returns the exit code as well as printing, so a subcommand can end with "return UsageError(...)"
// and a helper can store it in status. The message goes in without a final newline or the
// program's name, for example "--mesh-spacing given twice"; both are added here.
int UsageError(const char* subcommand, const std::string& message) {
  std::fprintf(stderr, "kelvara-cli: %s (usage: kelvara-cli %s)\n", message.c_str(),
               UsageOf(subcommand));
  // The same 64 whatever the message, which lets a caller of the program tell a wrong command line
  // from a failure of the work, such as 1 or 2.
  return kExitUsage;
}

// Takes the arguments as a subcommand gets them, with argv[0] its name, which is also the key for
// the texts. Besides --help it accepts -h. CliMain calls it before the subcommand, so a help
// request wins over missing or malformed arguments elsewhere on the line.
bool WantsHelp(int argc, char** argv) {
  // Starts at 1 to skip the subcommand's name. Every later position counts, also one where an
  // option's value would stand: "plan --seed --help" prints the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: kelvara-cli %s\n", UsageOf(argv[0]));
      // The details go through "%s" and not as the format itself, because they contain percent
      // signs ("P% along") that printf would read as conversions.
      for (const Subcommand& s : kSubcommands)
        if (std::strcmp(s.name, argv[0]) == 0 && s.details != nullptr) std::printf("%s", s.details);
      // Returns at the first match, so giving --help twice prints the text once.
      return true;
    }
  }
  // Nothing has been printed on this way out, so the subcommand starts with a clean stdout.
  return false;
}

// Leaves out untouched on failure, so a default stored there survives a bad text. It does not test
// for finite values or a range; a caller that needs either checks the result, as ParseSixAngles
// does.
bool ParseDouble(const char* text, double& out) {
  // Null and empty count as "not a number", so callers need no test of their own.
  if (text == nullptr || *text == '\0') return false;
  // strtod rather than from_chars: it takes the leading '+' users type.
  errno = 0;
  // Receives the place where reading stopped, which is how trailing text is noticed.
  char* end = nullptr;
  double v = ParseDoubleC(text, &end);
  // The first test catches a text with no number at its start ("abc"), the second one with
  // something left over: "1.5mm" stops at the m and is refused, and so is "1.5 " with its trailing
  // blank.
  if (end == text || *end != '\0') return false;
  // strtod skips leading blanks, so " 1.5" would have passed the two tests above. Looking at the
  // first character refuses it. The cast is needed because isspace is undefined for negative char
  // values.
  if (std::isspace(static_cast<unsigned char>(*text))) return false;
  out = v;
  return true;
}

// Takes decimal digits alone: from_chars skips no blanks and accepts no sign for an unsigned type,
// so "+5" and "-1" fail.
bool ParseU32(const char* text, std::uint32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  // A value too large, such as 4294967296, gives an error code and leaves out as it was, where a
  // plain conversion would wrap to 0.
  auto [p, ec] = std::from_chars(text, end, out, 10);
  // p == end is what refuses "12x". In that case out already holds 12, so callers must not use it
  // after a false return.
  return ec == std::errc() && p == end;
}

// Parses into a local first, so samples keeps its default when the text is refused. It prints
// nothing: the caller decides how to report why.
bool ParseSamples(const char* text, std::size_t& samples, std::string& why) {
  std::uint32_t n = 0;
  // The order matters: the range tests read n, which is meaningful once ParseU32 has succeeded.
  // Both ends are allowed, so 100 passes and 99 does not; "1e4" fails as it is not all digits.
  if (!ParseU32(text, n) || n < 100 || n > kMostMotionSamples) {
    // The upper limit in the message comes from the constant the test uses, so the two cannot
    // drift apart.
    why = std::string("bad --samples ") + text + " (a whole number from 100 to " +
          std::to_string(kMostMotionSamples) + ")";
    return false;
  }
  samples = n;
  return true;
}

// Accepts one leading sign of either kind, so "+150" and "-150" both work, while "12.5" stops at
// the point and fails. Values outside int's range fail too.
bool ParseInt(const char* text, int& out) {
  if (text == nullptr || *text == '\0') return false;
  // from_chars takes a '-' but no '+'; a '+' before a '-' stays and fails.
  const char* begin = (text[0] == '+' && text[1] != '-') ? text + 1 : text;
  // Measured from text, not from begin, so skipping the plus sign does not move the end.
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(begin, end, out, 10);
  // As in ParseU32, out may have been written when trailing text makes the result false. A lone
  // "+" leaves nothing between begin and end and fails.
  return ec == std::errc() && p == end && begin != end;
}

// Looks ahead without moving i, so the caller still reads the values and advances. It does not
// judge the values themselves beyond their first two characters.
bool OptionHasValues(const char* subcommand, int argc, char** argv, int i, int count, const char* what,
                     int& status) {
  // what is the wording after "needs", placeholder or phrase; it is built once since both errors
  // start with it.
  const std::string need = std::string(argv[i]) + " needs " + what;
  // Checks the values from left to right and reports the first one wrong. With argc 5, i 3 and
  // count 2, argv[4] is there but k = 2 reaches index 5, which ends in the usage error.
  for (int k = 1; k <= count; ++k) {
    if (i + k >= argc) {
      status = UsageError(subcommand, need);
      return false;
    }
    // A forgotten value would take the next option as its own and leave the
    // option's value to be taken as something else.
    if (std::strncmp(argv[i + k], "--", 2) == 0) {
      status = UsageError(subcommand, need + ", not the option " + argv[i + k]);
      return false;
    }
  }
  return true;
}

// Stops at the first bad coordinate and names it, so goal may be partly filled on false. status is
// written on failure and left alone on success.
bool ParseGoal(const char* subcommand, char* const texts[3], int goal[3], int& status) {
  for (int k = 0; k < 3; ++k) {
    if (!ParseInt(texts[k], goal[k])) {
      status = UsageError(subcommand, std::string("not an integer millimetre value: '") + texts[k] + "'");
      return false;
    }
  }
  return true;
}

// Lets a command pass its output options in a fixed list, with null for those the user left out,
// instead of building a list for each combination.
bool CheckOutputsOption(const char* subcommand, const std::vector<const char*>& outputs,
                        const std::vector<std::string>& inputs, int& status) {
  // Holds the outputs asked for, without gaps. The index that comes back refers to this list and
  // not to outputs: with outputs {null, "a.csv"}, "a.csv" is entry 0 here.
  std::vector<std::string> given;
  for (const char* out : outputs)
    if (out != nullptr) given.emplace_back(out);
  WriteFailure refused;
  std::size_t which = 0;
  if (CheckOutputTargets(given, inputs, &refused, &which)) return true;
  // Reached on a refusal, when which and refused have been filled in, so the message can name the
  // file and the reason.
  status = UsageError(subcommand, "cannot write " + given[which] + ": " + refused.reason);
  return false;
}

// Prints the loader's error as it stands, without the usage line, since the command line itself
// was well formed. There is no status here: the caller chooses the exit code.
bool LoadObstaclesOption(const char* path, CObstaclePoints& points, double meshSpacing) {
  std::string error;
  if (LoadObstacleFile(path, points, error, nullptr, meshSpacing)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// The caller's i must be at the option itself. Nothing is printed; the caller gets the text in
// error. On failure i stays where it was, but q may hold the angles read before the bad one.
bool ParseSixAngles(int argc, char** argv, int& i, double q[6], std::string& error) {
  const std::string option = argv[i];
  // The last angle sits at i + 6 and must be below argc. With i = 1, argc 8 is just enough
  // (indices 2 to 7) and argc 7 is refused.
  if (i + 6 >= argc) {
    error = option + " needs six angles";
    return false;
  }
  for (int j = 0; j < 6; ++j) {
    const char* text = argv[i + 1 + j];
    // isfinite is needed because the number parser may return infinity or NaN. The limit lies just
    // under the largest float, about 3.4028e38, so an angle that passes stays finite when narrowed
    // to single precision. A following option such as "--seed" fails here as a bad angle.
    if (!ParseDouble(text, q[j]) || !std::isfinite(q[j]) || std::fabs(q[j]) > 3.4e38) {
      error = option + ": bad angle " + text;
      return false;
    }
  }
  // Leaves i at the sixth angle, not past it, so the ++i of an option loop lands on the next
  // argument.
  i += 6;
  return true;
}

// seen belongs to the caller and has to start false and last through the whole option loop; it
// catches a second use here and afterwards feeds MeshSpacingHasAScene.
bool MeshSpacingOption(const char* subcommand, int argc, char** argv, int& i, bool& seen, double& mm,
                       int& status) {
  if (seen) {
    status = UsageError(subcommand, "--mesh-spacing given twice");
    return false;
  }
  if (!OptionHasValues(subcommand, argc, argv, i, 1, "MM", status)) return false;
  // Safe to read because OptionHasValues has just confirmed the value is there. i now rests on it,
  // also when the value is refused below.
  const char* text = argv[++i];
  // A number outside the range has already been stored in mm when this fails, so mm keeps its
  // default just for a text that is no number.
  if (!ParseDouble(text, mm) || !ValidMeshSpacing(mm)) {
    status = UsageError(subcommand, std::string("--mesh-spacing needs MM from 0.5 to 100, not '") + text + "'");
    return false;
  }
  // Set after the value is accepted, so seen means that mm holds a usable spacing.
  seen = true;
  return true;
}

// Needs the final state of both flags, so it belongs after the option loop: --mesh-spacing may
// stand before --obstacles on the line. It fails in one case of four, spacing given without a
// scene.
bool MeshSpacingHasAScene(const char* subcommand, bool spacingSeen, bool sceneGiven, int& status) {
  if (!spacingSeen || sceneGiven) return true;
  status = UsageError(subcommand, "--mesh-spacing needs --obstacles FILE: it is the spacing at which a mesh scene is sampled");
  return false;
}

// Exact and lower case: "Left" and "l" fail. left is unchanged on failure, and text must not be
// null, since strcmp reads it at once.
bool ParseArm(const char* text, bool& left) {
  if (std::strcmp(text, "left") == 0) {
    left = true;
    return true;
  }
  if (std::strcmp(text, "right") == 0) {
    left = false;
    return true;
  }
  return false;
}

// Returns the exit code instead of calling exit, which lets a test run it inside its own process
// and read the result.
int CliMain(int argc, char** argv) {
  // No subcommand is an error, so the listing goes to stderr with 64, unlike the same listing
  // asked for with --help.
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Handles the general help, where the option stands in the subcommand's place; "fk --help" gets
  // past this and is answered by WantsHelp.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    // Help goes through FinishOutput too, so "--help >/dev/full" exits 1 rather than 0.
    return FinishOutput(0);
  }
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(s.name, argv[1]) == 0) {
      // Dropping the program name makes the subcommand argv[0]. "kelvara-cli fk left 0 0 0 0 0 0"
      // arrives with argc 9, and CliFk sees 8 with argv[0] "fk".
      if (WantsHelp(argc - 1, argv + 1)) return FinishOutput(0);
      return FinishOutput(s.run(argc - 1, argv + 1));
    }
  }
  // Names the word first, then lists what exists. All of it goes to stderr and stdout is unused,
  // so there is no output for FinishOutput to check.
  std::fprintf(stderr, "kelvara-cli: unknown subcommand '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kExitUsage;
}
