/*
 * Checks the command-line parser from outside: a test hands it a list of words, then reads the
 * global variables, option fields or standard error text left behind. That state is shared by the
 * whole process, so the parse helper sets the defaults before it parses, and results must be read
 * before the next parse replaces them. One test makes its second call straight to the parser to
 * see what it resets by itself, and the last two exercise the key and number readers without a
 * word list.
 */
#include "core/engine/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_sys.h"
#include "world/records/world.h"

namespace {

// Parses the words (after a program name) on fresh defaults; gives the parser's result.
int parse(std::vector<std::string> words) {
  eng_option_defaults();
  // Fills the program-name slot, so returned positions count it too: one option word gives a list
  // of 2.
  std::vector<std::string> storage = {"dravo"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // Pointers are taken only once storage has stopped growing, since a later insertion could move
  // the strings and leave them dangling. No null pointer closes the list, unlike the argv of main,
  // so the parser has to go by the count.
  for (std::string& w : storage) argv.push_back(w.data());
  return eng_parse_options(static_cast<int>(argv.size()), argv.data());
}

// Captures what the parser prints on standard error.
std::string parse_output(std::vector<std::string> words) {
  // Capture has to start before parsing, and fetching the text also ends it, so the two calls must
  // stay paired.
  testing::internal::CaptureStderr();
  parse(std::move(words));
  return testing::internal::GetCapturedStderr();
}

// One table row: the words are parsed together, holds then inspects the globals, and what is
// printed if it returns false.
struct Case {
  std::vector<std::string> words;
  std::function<bool()> holds;
  const char* what;
};

// Many rows pin down which option wins when one is a prefix of another. If -QSC were tried before
// -QSCERR, the rest "ERR" would be taken as a script name instead of leaving the bare ".QSC".
TEST(OptionParser, ValueFormsAndBounds) {
  // Out-of-range numbers are treated differently per option: -SIMHZ500 is clamped to 240, while
  // -NETPORT65535 is dropped and the port stays 2300. -FUZZWALK must accept 4294967295, which
  // eng_read_number could not deliver because it stops at 2147483647.
  const Case cases[] = {
      // game-file words
      {{"game"}, [] { return !strcmp(eng_script_name, "game.QSC") && !strcmp(eng_archive_name, "game.QAR"); },
       "a word without a dot names script and archive"},
      {{"averylongname"},
       [] { return !strcmp(eng_script_name, "averylon.QSC") && !strcmp(eng_archive_name, "averylon.QAR"); },
       "eight characters of a word without a dot"},
      {{"game.qar"}, [] { return !strcmp(eng_archive_name, "GAME.QAR") && !strcmp(eng_script_name, "GAME.QSC"); },
       "an archive word gives the script name after the words"},
      {{"x.qsc"}, [] { return !strcmp(eng_script_name, "X.QSC") && !strcmp(eng_archive_name, ".QAR"); },
       "a script word with a dot is upper-cased"},
      {{"-QAR", "levels.qar", "-QSC", "main.qsc"},
       [] { return !strcmp(eng_archive_name, "levels.qar") && !strcmp(eng_script_name, "main.qsc"); },
       "J/N takes the next word when the word is exactly the option"},
      {{"-QSCx.qsc"}, [] { return !strcmp(eng_script_name, "x.qsc"); }, "J/N joined value"},
      {{"-qsc", "x.qsc"}, [] { return !strcmp(eng_script_name, "x.qsc"); }, "options compare without case"},
      {{"-QSCERR"}, [] { return msg_echo_errors == 1 && !strcmp(eng_script_name, ".QSC"); },
       "-QSCERR is recognised before -QSC"},
      {{"-QLVmap2.qlv"}, [] { return !strcmp(eng_map_option, "map2.qlv"); }, "-QLV"},
      {{"-DIRsaves"}, [] { return !strcmp(eng_save_dir, "saves"); }, "-DIR joined"},
      {{"-E5"}, [] { return eng_error_limit == 5; }, "-E with a number"},
      {{"-EXAMPLE"}, [] { return eng_error_limit == 0; }, "any word beginning with -E is the error limit"},
      {{"-QBNdata"}, [] { return !strcmp(plat_data_file_name(), "data.QBN"); }, "-QBN without a dot"},
      // network
      {{"-NODE1"}, [] { return net_node_start == 1024; }, "-NODE is the number times 1024"},
      {{"-NETPORT", "4000"}, [] { return net_base_port == 4000; }, "-NETPORT next word"},
      {{"-NETPORT65535"}, [] { return net_base_port == 2300; }, "-NETPORT out of range is ignored"},
      {{"-NETIP", "127.0.0.1"}, [] { return !strcmp(net_peer_address, "127.0.0.1"); }, "-NETIP"},
      {{"-TCPIP"}, [] { return true; }, "any word beginning with -TCP is accepted"},
      // devices and demo
      {{"-OT"}, [] { return eng_music_request == 128 && eng_sound_request == 64 && !snd_timer_on && !opt.cd_audio; },
       "-OT turns sound, music, CD and timer off"},
      {{"-OS", "-OM"}, [] { return eng_sound_request == 64 && eng_music_request == 128 && snd_timer_on; }, "-OS -OM"},
      {{"-NM", "-NJ"}, [] { return (input_device_flags & 0x03) == 0; }, "-NM -NJ clear the device flags"},
      {{"-WND"}, [] { return (eng_display_flags & 0x01) == 0; }, "-WND"},
      {{"-3D_SIMEYE"}, [] { return (eng_display_flags & 0x0C) == 0x0C; }, "-3D_SIMEYE"},
      // switch pairs
      {{"-GL", "-ML", "-NINTERP", "-NOPATCH"}, [] { return opt.opengl && opt.mouse_look && !opt.interp && !opt.patches; }, "switches"},
      {{"-V308"}, [] { return opt.v308 && opt.v308_frames && opt.v308_vm && opt.v308_names; }, "-V308 sets its three flags"},
      {{"-V308", "-NV308"}, [] { return !opt.v308 && !opt.v308_frames && !opt.v308_vm && !opt.v308_names; }, "-NV308 clears them"},
      {{"-TICK16"}, [] { return opt.deterministic == 1; }, "-TICK16 is deterministic"},
      {{"-DETERMINISTIC"}, [] { return opt.deterministic == 1; }, "-D does not swallow -DETERMINISTIC"},
      {{"-NVSYNC"}, [] { return opt.vsync == 0; }, "-NVSYNC"},
      // numeric
      {{"-SIMHZ500"}, [] { return opt.sim_hz == 240 && opt.deterministic == 1; }, "-SIMHZ clamps and sets deterministic"},
      {{"-SIMHZ0"}, [] { return opt.sim_hz == 1; }, "-SIMHZ0 gives 1"},
      {{"-FOV"}, [] { return opt.fov_override == 1 && opt.fov_degrees == 90; }, "-FOV alone turns the override on"},
      {{"-FOV=10"}, [] { return opt.fov_override == 1 && opt.fov_degrees == 23; }, "-FOV=10 clamps to 23"},
      {{"-RESW100"}, [] { return opt.res_w == 160; }, "-RESW clamps"},
      {{"-RESW=1280", "-RESH:720"}, [] { return opt.res_w == 1280 && opt.res_h == 720; }, "J= forms"},
      {{"-MAXFPS-5"}, [] { return opt.max_fps == 0; }, "-MAXFPS at least 0"},
      {{"-SSAOS999"}, [] { return opt.ssao_strength == 100; }, "-SSAOS clamps"},
      {{"-MLX0"}, [] { return opt.mouse_sens_x == 1; }, "-MLX clamps to 1"},
      {{"-JLDZ95"}, [] { return opt.joy_deadzone == 90; }, "-JLDZ clamps to 90"},
      {{"-HERECHECK"}, [] { return opt.herecheck_threshold == 32; }, "-HERECHECK alone gives 32"},
      {{"-HERECHECK:0"}, [] { return opt.herecheck_threshold == 1; }, "-HERECHECK:0 gives 1"},
      {{"-HERECHECK=7"}, [] { return opt.herecheck_threshold == 7; }, "-HERECHECK=7"},
      {{"-FUZZWALK=4294967295"}, [] { return opt.fuzz_walk_seed == 4294967295u; }, "-FUZZWALK unsigned 32 bits"},
      {{"-FRAMES=-3"}, [] { return eng_frames_option == 0; }, "-FRAMES negative gives 0"},
      {{"-RESW99999999999999"}, [] { return opt.res_w == 16384; }, "a huge number saturates, then clamps"},
      // keys
      {{"-KPANEL=NONE"}, [] { return opt.key_panel == 0; }, "-KPANEL=NONE unbinds the panel key"},
      {{"-KFWD:W"}, [] { return opt.key_forward == 17; }, "-KFWD:W"},
  };
  // The comma operator runs parse first and discards its result, then evaluates holds on the new
  // state. The inner parentheses keep the macro from seeing two arguments.
  for (const Case& c : cases) EXPECT_TRUE((parse(c.words), c.holds())) << c.what;
}

// Covers options that need a value and get none, and a key name that does not exist; both are
// reported like a foreign word. The -AD -RO row shows that parsing goes on after a report, as both
// messages appear in order.
TEST(OptionParser, UnknownWordsAreReportedAndSkipped) {
  struct Unknown {
    std::vector<std::string> words;
    const char* output;
  };
  const Unknown cases[] = {
      {{"-foo"}, "\n option  -foo  unknown "},
      {{"-SIMHZ"}, "\n option  -SIMHZ  unknown "},
      {{"-RESW"}, "\n option  -RESW  unknown "},
      {{"-KPANEL"}, "\n option  -KPANEL  unknown "},
      {{"-KPANELXYZ"}, "\n option  -KPANELXYZ  unknown "},
      {{"-AD", "-RO"}, "\n option  -AD  unknown \n option  -RO  unknown "},
      {{"?"}, "\n option  ?  unknown "},
      {{"-DX"}, "\n option  -DX  unknown "},
  };
  // The whole captured text is compared, so any extra output fails the row. The first word labels
  // the failure, so a row needs at least one.
  for (const Unknown& c : cases) EXPECT_EQ(parse_output(c.words), c.output) << c.words[0];
}

TEST(OptionParser, WordsThatTakeTheNextWord) {
  // -D takes the next word, whatever it is, and the parser goes on after it.
  eng_display_flags = 0x01;
  // 4 is the program name plus three words: the parser reached the end although -D consumed -WND.
  EXPECT_EQ(parse({"-D", "-WND", "-OS"}), 4);
  // Parsing -WND would have cleared this bit, so finding it set proves the word was skipped.
  EXPECT_EQ(eng_display_flags & 0x01, 0x01) << "the define's word is not parsed as an option";
  EXPECT_EQ(eng_sound_request, 64);

  // An option that takes the next word never reads past the list.
  EXPECT_EQ(parse({"-QSC"}), 2);
  // With no word left to take, the name stays empty and only the extension is added.
  EXPECT_STREQ(eng_script_name, ".QSC");
  EXPECT_EQ(parse({"-D"}), 2);

  // J/N! as the last word stops parsing without changing the value.
  EXPECT_EQ(parse({"-NETPORT"}), 2);
  // 2300 is also what remains when the port given is out of range.
  EXPECT_EQ(net_base_port, 2300);
  EXPECT_EQ(parse({"-NETIP"}), 2);
  EXPECT_STREQ(net_peer_address, "255.255.255.255");
}

TEST(OptionParser, NamesAreResetAtEveryCall) {
  parse({"-QSCa.qsc", "-QARb.qar", "-DIRsave"});
  // Filled by hand so that the empty string checked below can only come from a reset. The buffer
  // must hold 8 characters, counting the terminator.
  std::strcpy(level_map_name, "MAP.QLV");
  std::vector<std::string> storage = {"dravo", "-OS"};
  std::vector<char*> argv = {storage[0].data(), storage[1].data()};
  // Called directly because the parse helper would run eng_option_defaults first and hide which
  // names the parser clears itself.
  eng_parse_options(2, argv.data());
  EXPECT_STREQ(eng_script_name, ".QSC");
  EXPECT_STREQ(eng_archive_name, ".QAR");
  EXPECT_STREQ(eng_save_dir, "");
  EXPECT_STREQ(level_map_name, "");
}

TEST(OptionParser, KeyOptionValues) {
  // Starts at a value no check expects, so the 0 after "=none" shows that the key was really
  // written.
  int32_t key = 55;
  EXPECT_EQ(eng_parse_key_option("", &key), 0);
  EXPECT_EQ(eng_parse_key_option("=", &key), 0);
  EXPECT_EQ(eng_parse_key_option("=none", &key), 1);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(eng_parse_key_option(":F11", &key), 1);
  EXPECT_EQ(key, 87);
  EXPECT_EQ(eng_parse_key_option("NOSUCHKEY", &key), 0);
  // A failed lookup leaves the earlier key in place, so callers must test the result, not the key.
  EXPECT_EQ(key, 87);
}

TEST(OptionParser, ReadsNumbersLikeTheEngine) {
  EXPECT_EQ(eng_read_number("42abc"), 42);
  EXPECT_EQ(eng_read_number("-7"), -7);
  EXPECT_EQ(eng_read_number("+3"), 3);
  EXPECT_EQ(eng_read_number("abc"), 0);
  EXPECT_EQ(eng_read_number(""), 0);
  EXPECT_EQ(eng_read_number("99999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the negated literal
  // would have a wider type.
  EXPECT_EQ(eng_read_number("-99999999999"), -2147483647 - 1);
}

}  // namespace
