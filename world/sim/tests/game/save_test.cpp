// Save games: file names and folders, the round trip of a small level, the
// level-change snapshot, damaged files, and writes that fail or are cut short.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/common/lzss.h"
#include "core/game_request.h"
#include "core/input/input.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_sys.h"
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/dbpiece.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "world/records/world.h"
#include "world/save_path.h"
#include "world/sim/save.h"
#include "world/tests/game/level_fixture.h"

namespace {
bool die_before_rename = false;
}  // namespace

// A save is complete on disk before it is renamed over the old one: a child
// that stops at the rename shows the old save surviving. Every other rename of
// this program goes through as the system's.
extern "C" int rename(const char* from, const char* to) noexcept {
  if (die_before_rename) _exit(7);
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unpacked body of a save file.
std::vector<uint8_t> body_of(const std::string& path) {
  std::string file = slurp(path);
  if (file.size() < 8) return {};
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
           uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
  };
  std::vector<uint8_t> body(be(4));
  std::span<const uint8_t> packed(reinterpret_cast<const uint8_t*>(file.data()) + 8, file.size() - 8);
  body.resize(lzss_decode_buffer(packed, body.data(), body.size()));
  return body;
}

void write_body(const std::string& path, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> packed = lzss_encode(body);
  std::string file(8, '\0');
  auto be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = char(v >> (24 - 8 * i));
  };
  be(0, static_cast<uint32_t>(packed.size()));
  be(4, static_cast<uint32_t>(body.size()));
  file.append(packed.begin(), packed.end());
  std::ofstream(path, std::ios::binary) << file;
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void set_word(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Where a full save's sections begin: after the version, the three 13-byte
// names, the total and the count and mark of the predefined skills.
constexpr size_t kFirstSection = 4 + 39 + 4 + 8;

// The data of a full save's section (its size word lies 8 bytes before, its
// offset word 4).
size_t section_data(const std::vector<uint8_t>& body, int index) {
  size_t at = kFirstSection;
  for (int i = 0; i < index; ++i) at += 8 + word(body, at);
  return at + 8;
}

// How many files lie beside a save whose names begin with its own (the
// temporary files of its writers).
int files_beside(const std::string& save) {
  std::filesystem::path p(save);
  std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : ".";
  std::string prefix = p.filename().string();
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != prefix && name.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

// In a child: a small file system of the child's own on the folder, read-only
// or not (a mount namespace, with a user namespace where that is needed).
// False where the system allows neither.
bool own_file_system(const char* folder, bool read_only) {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      std::ofstream(file) << text;
    };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder, "tmpfs", read_only ? MS_RDONLY : 0, "size=256k") == 0;
}

// Fills the folder's file system: the error that stopped the filling.
int fill_folder(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
  if (!f) return errno;
  std::vector<char> block(4096, 'x');
  int error = 0;
  while (error == 0)
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0) error = errno;
  std::fclose(f);
  return error;
}

// Why a file cannot be made in the folder.
int probe_write_error(const std::string& folder) {
  int fd = open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  return errno;
}

const char* kSaveScript =
    "SKILL score { VAL 7; }\n"
    "SKILL lives { VAL 3; TYPE LOCAL; }\n"
    "STRING title, \"the old text\";\n"
    "STRING spare, \"spare\";\n"
    "ACTION waiter {\n"
    "  WAIT 5;\n"
    "  ADD score, 1;\n"
    "}\n"
    "ACTION typer {\n"
    "  INKEY title;\n"
    "}\n"
    "VIEW main { POS_X 0; }\n"
    "SYNONYM door { TYPE WALL; }\n"
    "IF_SPACE waiter;\n"
    "EACH_TICK waiter;\n";

const char* kSaveMap =
    "VERTEX 0 0; VERTEX 10 0; VERTEX 10 10;\n"
    "REGION Hall 0 8; REGION Cellar -4 2;\n"
    "WALL w1 0 1 Hall Cellar;\n"
    "THING box 2 3 0 Hall;\n"
    "ACTOR guard 4 5 90 Cellar;\n"
    "PLAYER_START 1 1 0 0;\n";

class Save : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("game.qsc", kSaveScript);
    write("one.qlv", kSaveMap);
    std::snprintf(eng_script_name, sizeof eng_script_name, "game.qsc");
    std::snprintf(eng_archive_name, sizeof eng_archive_name, ".QAR");
    eng_save_dir[0] = 0;
    eng_save_dir_from_script = 0;
    vm_request_flags = 0;
  }
  void TearDown() override {
    eng_save_dir[0] = 0;
    eng_save_dir_from_script = 0;
    die_before_rename = false;
    sched_reset();  // the queues point into actions the release frees
    sched_clear_slots();
    LevelWorld::TearDown();
  }
  // The level as a player finds it: script compiled, map read and linked,
  // every record marked for saving.
  void start_level() {
    std::snprintf(level_map_name, sizeof level_map_name, "one.qlv");
    ASSERT_EQ(map_load("one.qlv"), 0);
    qsc_register_builtin_synonyms();
    vm_register_predefined_skills();
    qsc_parse_internal_script();
    qsc_parse_file("game.qsc");
    level_link_world();
    char reports[2000];
    msg_list_reports(reports, sizeof reports);
    ASSERT_EQ(msg_error_count, 0) << reports;
    for (WorldObject* o = world_objects; o; o = o->next) o->flags |= OBJ_SAVE;
    for (Region* r = world_regions; r; r = r->next) r->flags |= REGION_SAVE;
    ASSERT_NE(object("box"), nullptr);
    ASSERT_NE(object("guard"), nullptr);
  }
  static Skill* skill(const char* name) { return static_cast<Skill*>(sym_get_object(name, SYM_SKILL)); }
  static StringDef* string(const char* name) {
    return static_cast<StringDef*>(sym_get_object(name, SYM_STRING));
  }
  static ScriptAction* action(const char* name) {
    return static_cast<ScriptAction*>(sym_get_object(name, SYM_ACTION));
  }
  // Everything the round trip changes and checks, as one comparable text.
  std::string state() {
    WorldObject* box = object("box");
    WorldObject* guard = object("guard");
    Region* hall = region("Hall");
    const WaitEntry *running, *next;
    int running_count, next_count;
    sched_queue_entries(&running, &running_count, &next, &next_count);
    std::string s = std::to_string(box->vertex1->x) + "," + std::to_string(box->vertex1->y) + " " +
                    std::to_string(guard->angle) + " " + (guard->region ? guard->region->name : "-") + " " +
                    std::to_string(guard->skill[2]) + " " + std::to_string(guard->target_mode) + " " +
                    std::to_string(hall->floor_hgt) + " " + std::to_string(hall->skill[0]) + " " +
                    std::to_string(skill("score")->val) + " " + string("title")->text + " " + std::to_string(next_count);
    for (int i = 0; i < next_count; ++i)
      s += " [" + std::to_string(next[i].counter) + " " + (next[i].my ? next[i].my->name : "-") + "]";
    s += sched_key_actions[57 + 1] ? " space" : " -";
    return s;
  }
  // Changes every value state() shows, so that a load that applied anything
  // would show.
  void change_everything() {
    WorldObject* guard = object("guard");
    object("box")->vertex1->x = 99 * 1024;
    guard->angle = 5;
    guard->region = region("Hall");
    guard->skill[2] = 0;
    guard->target_mode = 0;
    guard->target_object = nullptr;
    region("Hall")->floor_hgt = -3 * 1024;
    region("Hall")->skill[0] = 12;
    skill("score")->val = 1;
    std::strcpy(string("title")->text, "new");
    sched_reset();
    sched_key_actions[57 + 1] = nullptr;
  }
  // A load that must be refused: its result, the running game as it was, and
  // one console line naming the file.
  void expect_refused(const char* name, int result, const char* what) {
    std::string before = state();
    uint32_t generation = world_generation;
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_load_full(name, 0), result) << what;
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state(), before) << what;
    EXPECT_EQ(world_generation, generation) << what;
    std::string line = std::string("\nCannot load ") + name + "0.SAV: ";
    EXPECT_EQ(console.find(line), 0u) << what << ": " << console;
    EXPECT_EQ(console.find('\n', 1), std::string::npos) << what << ": " << console;
  }
};

TEST_F(Save, FileNamesFollowTheNameRuleAndStayInTheSaveFolder) {
  std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    Fixed number;
    const char* dir;
    int from_script;
    int result;            // for writing
    std::string path;      // expected on success
  } cases[] = {
      {"ABCDEFGHI", 3 * 1024, "", 0, 0, "ABCDE3.SAV"},
      {"game", 1000 * 1024, "", 0, 0, "game999.SAV"},
      {"game", -5 * 1024, "", 0, 0, "game0.SAV"},
      {"game", 999 * 1024 + 1023, "", 0, 0, "game999.SAV"},
      {"game", 2 * 1024, "saves", 1, 0, cwd + "/saves/game2.SAV"},
      {"game", 2 * 1024, "my\\saves", 0, 0, cwd + "/my/saves/game2.SAV"},  // made with its parent
      // A drive letter means nothing here: what follows is a folder below the game's.
      {"game", 2 * 1024, "C:\\SAVES", 1, 0, cwd + "/SAVES/game2.SAV"},
      {"game", 2 * 1024, "c:saves", 1, 0, cwd + "/saves/game2.SAV"},
      {"game", 2 * 1024, "D:\\GAMES\\ORV\\", 0, 0, cwd + "/GAMES/ORV/game2.SAV"},
      {"game", 2 * 1024, "C:", 1, 0, "game2.SAV"},
      {"game", 2 * 1024, "C:\\..\\up", 1, -1, ""},
      {"game", 2 * 1024, cwd.c_str(), 0, 0, cwd + "/game2.SAV"},  // the user's absolute -DIR
      {"../up", 1024, "", 0, -1, ""},
      {"a/b", 1024, "", 0, -1, ""},
      {"a\\b", 1024, "", 0, -1, ""},
      {"game", 1024, "/tmp", 1, -1, ""},     // a script's absolute SAVEDIR
      {"game", 1024, "x/../..", 1, -1, ""},  // or one that climbs out
  };
  for (const Case& c : cases) {
    std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", c.dir);
    eng_save_dir_from_script = c.from_script;
    char path[300] = "";
    EXPECT_EQ(save_make_path(c.name, c.number, 1, "SAV", path, sizeof path), c.result) << c.name << " " << c.dir;
    if (c.result == 0) {
      EXPECT_EQ(path, c.path) << c.name << " " << c.dir;
    }
  }
  // A path over 259 characters is refused.
  std::string deep(200, 'd');
  std::filesystem::create_directory(deep);
  std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", deep.c_str());
  eng_save_dir_from_script = 0;
  char path[400];
  EXPECT_EQ(save_make_path("game", 0, 1, "SAV", path, sizeof path), cwd.size() + 212 > 259 ? -1 : 0);
  // Reading: a missing or empty file is -2.
  eng_save_dir[0] = 0;
  EXPECT_EQ(save_make_path("none", 0, 0, "SAV", path, sizeof path), -2);
  write("empty0.SAV", "");
  EXPECT_EQ(save_make_path("empty", 0, 0, "SAV", path, sizeof path), -2);
}

TEST_F(Save, FullSaveRoundTripRestoresTheLevel) {
  start_level();
  WorldObject* guard = object("guard");
  guard->target_mode = 10;
  guard->target_object = object("box");
  guard->skill[2] = 77;
  ASSERT_EQ(sched_enqueue(action("waiter"), action("waiter")->first, action("waiter")->first->next,
                          4096, guard, region("Hall")),
            0);
  string("title")->modified = 1;
  std::string saved = state();

  ASSERT_EQ(save_game_full("game", 1024), 1);
  std::vector<uint8_t> first_body = body_of("game1.SAV");
  ASSERT_FALSE(first_body.empty());
  EXPECT_EQ(word(first_body, 0), 1692u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&first_body[4]), "game.qsc");
  EXPECT_STREQ(reinterpret_cast<const char*>(&first_body[17]), "one.qlv");

  // Everything changes after the save ...
  change_everything();
  skill("lives")->val = 1;
  sched_start_action = action("waiter");
  // ... and the load of the running level brings it back without a reload.
  uint32_t generation = world_generation;
  EXPECT_EQ(save_load_full("game", 1024), 3);
  EXPECT_EQ(world_generation, generation);
  EXPECT_EQ(state(), saved);
  EXPECT_EQ(guard->target_object, object("box"));
  EXPECT_EQ(sched_start_action, nullptr);
  EXPECT_EQ(skill("lives")->val, 1) << "LOCAL skills are not in a full save";

  // A second save of the restored level has the same body.
  ASSERT_EQ(save_game_full("game", 2048), 1);
  EXPECT_EQ(body_of("game2.SAV"), first_body);
}

TEST_F(Save, ObjectsKeepTheirKindAndUnsavedOnesOnlyTheirFlags) {
  start_level();
  WorldObject* wall = object("w1");
  wall->flags &= ~OBJ_SAVE;
  wall->flags |= OBJ_FLAG1;
  Vertex* v2 = wall->vertex2;
  ASSERT_EQ(save_game_full("game", 0), 1);
  wall->flags = OBJ_SAVE;  // the running wall now has SAVE and reads a full block ...
  EXPECT_EQ(save_load_full("game", 0), -4) << "... which the file does not hold";

  // With the same flags as when saved the wall takes its flags word only,
  // and a thing stays a thing whatever the saved flags say.
  wall->flags = OBJ_FLAG1;
  object("box")->flags |= OBJ_THING | OBJ_SAVE;
  ASSERT_EQ(save_game_full("game", 0), 1);
  std::vector<uint8_t> body = body_of("game0.SAV");
  wall->flags = 0;
  EXPECT_EQ(save_load_full("game", 0), 3);
  // (the link after the load gives every wall SAVE again)
  EXPECT_EQ(wall->flags, OBJ_FLAG1 | OBJ_SAVE);
  EXPECT_EQ(wall->vertex2, v2);
  EXPECT_TRUE(object("box")->flags & OBJ_THING);
}

// The objects of a database piece stay out of a save. Once the level is
// built the other objects' names point into swept symbols, which a save
// never reads (the sanitizer build would catch it).
TEST_F(Save, ObjectsOfADatabasePieceAreLeftOut) {
  start_level();
  ASSERT_EQ(save_game_full("all", 0), 1);
  WorldObject* box = object("box");
  box->name = DB_PIECE_OBJECT_NAME;
  level_clear_instance_links();
  ASSERT_EQ(save_game_full("part", 0), 1);
  auto objects_size = [](const std::vector<uint8_t>& body) { return word(body, section_data(body, 3) - 8); };
  EXPECT_EQ(objects_size(body_of("all0.SAV")), objects_size(body_of("part0.SAV")) + 176);
  box->vertex1->x = 5;
  EXPECT_EQ(save_load_full("part", 0), 3);
  EXPECT_EQ(box->vertex1->x, 5) << "the piece's thing is not restored";
}

TEST_F(Save, InfoSaveCarriesMarkedSkillsToAnotherLevel) {
  start_level();
  skill("lives")->val = 9 * 1024;
  skill("lives")->flags |= SKILL_LOCAL;
  ASSERT_EQ(save_game_info("info", 0), 1);
  EXPECT_EQ(word(body_of("info0.SAV"), 0), 390u);
  skill("lives")->val = 0;
  EXPECT_EQ(save_load_info("info", 0), 2);
  EXPECT_EQ(skill("lives")->val, 9 * 1024);
  // A level without that skill, or where it is neither LOCAL nor GLOBAL,
  // refuses it and says so.
  skill("lives")->flags = 0;
  skill("lives")->val = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_load_info("info", 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nCannot load info0.SAV: the skill lives is neither LOCAL nor GLOBAL in this game");
  EXPECT_EQ(skill("lives")->val, 0);
  // A string that no longer fits is found before the skills, which come
  // first in the file, are set.
  skill("lives")->flags |= SKILL_GLOBAL;
  skill("lives")->val = 9 * 1024;
  string("title")->modified = 1;
  ASSERT_EQ(save_game_info("info", 0), 1);
  skill("lives")->val = 0;
  string("title")->capacity = 4;  // as a later version of the game would have it
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_load_info("info", 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nCannot load info0.SAV: the text of the STRING title does not fit it");
  EXPECT_EQ(skill("lives")->val, 0);
  // A full save is not an info save.
  ASSERT_EQ(save_game_full("full", 0), 1);
  EXPECT_EQ(save_load_info("full", 0), -2);
}

// A save made by another version of the same game is refused before any
// section is applied, whichever section no longer fits.
TEST_F(Save, ASaveOfAnotherVersionOfTheGameChangesNothing) {
  start_level();
  string("title")->modified = 1;
  ASSERT_EQ(save_game_full("game", 0), 1);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string script = kSaveScript, map = kSaveMap;
  struct Case {
    const char* what;
    std::string script, map;
    int result;
  } cases[] = {
      {"one skill more", script + "SKILL extra { VAL 1; }\n", map, -1},
      {"a shorter STRING", replaced(script, "\"the old text\"", "\"short\""), map, -1},
      {"one synonym more", script + "SYNONYM window { TYPE WALL; }\n", map, -4},
      {"one region more", script, map + "REGION Attic 8 12;\n", -4},
  };
  for (const Case& c : cases) {
    write("game.qsc", c.script);
    write("one.qlv", c.map);
    clear_world();
    start_level();
    change_everything();
    expect_refused("game", c.result, c.what);
  }
}

TEST_F(Save, MapRequestLeavesObjectSynonymsOut) {
  start_level();
  ASSERT_EQ(save_game_full("plain", 0), 1);
  vm_request_flags = GAMECMD_MAP;
  ASSERT_EQ(save_game_full("map", 0), 1);
  vm_request_flags = 0;
  EXPECT_LT(body_of("map0.SAV").size(), body_of("plain0.SAV").size());
  EXPECT_EQ(save_load_full("map", 0), 3);
  EXPECT_EQ(save_load_full("plain", 0), 3);
}

// A table of damaged saves built from a good one: each is refused with the
// result the file format gives, leaves every value of the running level as it
// was and says why in one console line.
TEST_F(Save, DamagedSavesChangeNothing) {
  start_level();
  ASSERT_EQ(sched_enqueue(action("waiter"), action("waiter")->first, action("waiter")->first->next,
                          4096, nullptr, nullptr),
            0);
  string("title")->modified = 1;
  ASSERT_EQ(save_game_full("good", 0), 1);
  const std::string saved = state();
  const std::vector<uint8_t> good = body_of("good0.SAV");
  const std::string good_file = slurp("good0.SAV");
  auto section = [&](int index) { return section_data(good, index); };
  const size_t globals = section(0), skills = section(8), running = section(9), bitmaps = section(10),
               strings = section(11);
  // The running actions: the tick flag, the line-input flag, the queue being
  // run (empty), the queue for the next tick (one entry).
  const size_t next_queue = running + 12;
  ASSERT_EQ(word(good, next_queue), 1u);
  change_everything();

  struct Word {
    const char* what;
    size_t at;
    uint32_t value;
    int result;
  } words[] = {
      // Count words: a count the running game does not have, or one that
      // reads past its section.
      {"skill count one more", skills, word(good, skills) + 1, -1},
      {"skill count huge", skills, 0x7FFFFFFF, -4},
      {"queue count two", next_queue, 2, -4},
      {"queue count over 499", running + 8, 500, -4},
      {"queue count huge", next_queue, 100000, -4},
      {"bitmap count one", bitmaps, 1, -4},
      {"string bytes one short", strings, word(good, strings) - 1, -4},
      {"string bytes past the section", strings, 0x10000, -4},
      // Size and offset words of the directory.
      {"size of the skills one more", skills - 8, word(good, skills - 8) + 1, -4},
      {"size of the globals past the body", globals - 8, 0x7FFFFFF0, -4},
      {"offset of the globals", globals - 4, 12345, -4},
      {"offset of the strings", strings - 4, uint32_t(strings - 8), -4},
      // Values inside sections that name what the level does not have.
      {"skill name unknown", skills + 4, 0x41414141, -1},
      {"player region 20000", globals + 60, 20000, -1},
      {"player region -7", globals + 60, uint32_t(-7), -1},
      {"waiting position outside its action", next_queue + 4 + 8, 50, -1},
      // Line input that no waiting INKEY entry backs would hold every game
      // command for good.
      {"line input without INKEY", running + 4, 1, -4},
      // A level this game does not have: "game.qsc" becomes "OTHE.qsc".
      {"a level that cannot be loaded", 4, 0x4548544F, -3},
      // An archive that cannot be opened: ".QAR" becomes "GONE".
      {"an archive that cannot be opened", 30, 0x454E4F47, -3},
      // The end mark and the version.
      {"end mark", good.size() - 4, 1, -6},
      {"a later version", 0, 1693, -2},
      // The predefined skills the save was written with.
      {"another set of predefined skills", kFirstSection - 4, word(good, kFirstSection - 4) ^ 1, -2},
      {"one predefined skill more", kFirstSection - 8, word(good, kFirstSection - 8) + 1, -2},
      {"an info save", 0, 390, -2},
  };
  for (const Word& c : words) {
    auto b = good;
    set_word(b, c.at, c.value);
    write_body("bad0.SAV", b);
    expect_refused("bad", c.result, c.what);
  }

  struct File {
    const char* what;
    std::function<void()> make;  // writes bad0.SAV
    int result;
  } files[] = {
      {"truncated body", [&] { write_body("bad0.SAV", std::vector<uint8_t>(good.begin(), good.begin() + 300)); }, -4},
      {"body without its end mark", [&] {
         write_body("bad0.SAV", std::vector<uint8_t>(good.begin(), good.end() - 4));
       }, -6},
      {"truncated file", [&] { write("bad0.SAV", good_file.substr(0, good_file.size() / 2)); }, -2},
      {"header only", [&] { write("bad0.SAV", good_file.substr(0, 8)); }, -2},
      {"empty file", [&] { write("bad0.SAV", ""); }, -2},
      {"huge body size", [&] {
         std::string f = good_file;
         f[4] = 0x7F;
         write("bad0.SAV", f);
       }, -2},
      {"packed size past the file", [&] {
         std::string f = good_file;
         f[0] = 0x10;
         write("bad0.SAV", f);
       }, -2},
      {"garbage", [&] { write("bad0.SAV", std::string(500, 'x')); }, -2},
  };
  for (const File& c : files) {
    c.make();
    expect_refused("bad", c.result, c.what);
  }

  // The good save itself is taken: the values above would have shown a load.
  EXPECT_NE(state(), saved);
  EXPECT_EQ(save_load_full("good", 0), 3);
  EXPECT_EQ(state(), saved);
}

// A save written by a build with other predefined skills is refused and says so.
TEST_F(Save, TheSetOfPredefinedSkillsIsMarkedInTheSave) {
  start_level();
  ASSERT_EQ(save_game_full("mark", 0), 1);
  std::vector<uint8_t> body = body_of("mark0.SAV");
  EXPECT_EQ(word(body, kFirstSection - 8), uint32_t(VM_PREDEFINED_SKILLS));
  EXPECT_EQ(word(body, kFirstSection - 4), vm_predefined_skill_mark());
  std::vector<uint8_t> other = body;
  set_word(other, kFirstSection - 8, VM_PREDEFINED_SKILLS + 1);
  write_body("other0.SAV", other);
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_load_full("other", 0), -2);
  char want[200];
  std::snprintf(want, sizeof want,
                "\nCannot load other0.SAV: it was written by a build with another set of predefined skills (%d, mark "
                "%08x; this build has %d, mark %08x)",
                VM_PREDEFINED_SKILLS + 1, vm_predefined_skill_mark(), VM_PREDEFINED_SKILLS, vm_predefined_skill_mark());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);

}

// Which database pieces stand in the world comes back with a save, and
// where they stand; a save that builds a row without a piece, or holds
// another number of rows, is refused before anything changes.
TEST_F(Save, DatabasePiecesComeBackInOrOutOfTheWorld) {
  write("HOUSE.QLV", "VERTEX 0 0; VERTEX 8 0;\nREGION hall 0 32; REGION yard 0 32;\n"
                     "WALL fence 0 1 hall yard;\nTHING chair 2 4 0 hall;\n");
  write("HOUSE.QSC", "MAPFILE <HOUSE.QLV>;\n");
  write("WOOD.TX", "wood\n2 2\nABCD");
  write("ROWS.TXT", "HOUSE.QSC;1;2\n;0;0\nHOUSE.QSC;5;6\n");
  write("game.qsc", std::string(kSaveScript) +
                        "BMAP wood, <WOOD.TX>;\nTEXTURE oak { BMAPS wood; }\n"
                        "WALL fence { TEXTURE oak; }\nTHING chair { TEXTURE oak; }\n"
                        "DATABASE houses { DATAFILE <ROWS.TXT>; SEPARATOR \";\"; BUILDING; POS_X; POS_Y; }\n"
                        "DATAVIEW street { DATABASE houses; }\n");
  clear_world();
  start_level();
  DataView* street = world_dataviews;
  ASSERT_NE(street, nullptr);
  ASSERT_NE(world_databases, nullptr);
  // The rows newest first: a house, the row without a piece, a house.
  std::vector<DatabasePiece*> rows;
  for (DatabasePiece* row = world_databases->rows; row; row = row->next) rows.push_back(row);
  ASSERT_EQ(rows.size(), 3u);
  auto built = [&] {
    std::string s;
    for (DatabasePiece* row : rows) s += db_piece_built(row) ? "in " : "out ";
    return s;
  };
  ASSERT_EQ(built(), "out out out ");
  ASSERT_EQ(save_game_full("out", 0), 1);
  ASSERT_EQ(db_build(street), 1);
  ASSERT_EQ(built(), "in out in ");
  rows[0]->first_vertex->x = 12345;  // stands where a moved GENIUS put it
  ASSERT_EQ(save_game_full("in", 0), 1);

  ASSERT_EQ(db_unbuild(street), 1);
  rows[0]->first_vertex->x = 0;
  EXPECT_EQ(save_load_full("in", 0), 3);
  EXPECT_EQ(built(), "in out in ");
  EXPECT_EQ(rows[0]->first_vertex->x, 12345);
  EXPECT_EQ(save_load_full("out", 0), 3);
  EXPECT_EQ(built(), "out out out ");

  // The pieces section: the row count, then one word a row.
  const std::vector<uint8_t> out = body_of("out0.SAV");
  const size_t pieces = section_data(out, 13);
  ASSERT_EQ(word(out, pieces), 3u);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"the row without a piece built", pieces + 8, 1},
      {"one row less", pieces, 2},
      {"a house built without its vertices", pieces + 4, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = out;
    set_word(b, c.at, c.value);
    write_body("bad0.SAV", b);
    expect_refused("bad", -4, c.what);
    EXPECT_EQ(built(), "out out out ") << c.what;
  }
}

// Where an actor's last step ended within reach of its target comes back
// with a save, so that the loaded game tells a new arrival from the end of the
// last one as the saved game did. A save of the build before, which does not
// hold it, takes the actor's target for it.
TEST_F(Save, WhereAnActorCameWithinReachComesBack) {
  start_level();
  WorldObject* guard = object("guard");
  guard->target_mode = TM_POINT;
  guard->state4 |= OBJ_S4_WITHIN_REACH;
  guard->reach_x = 3000;
  guard->reach_y = 4000;
  guard->target_x = 3010;  // the target moved on after the step
  guard->target_y = 4000;
  ASSERT_EQ(save_game_full("reach", 0), 1);
  guard->state4 = 0;
  guard->reach_x = guard->reach_y = 0;
  EXPECT_EQ(save_load_full("reach", 0), 3);
  EXPECT_TRUE(guard->state4 & OBJ_S4_WITHIN_REACH);
  EXPECT_EQ(guard->reach_x, 3000);
  EXPECT_EQ(guard->reach_y, 4000);

  // The same save as the build before wrote it: version 1691, the arrivals
  // (the last section) left out.
  std::vector<uint8_t> b = body_of("reach0.SAV");
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(section_data(b, 14) - 8), b.end() - 4);
  set_word(b, 0, 1691);
  write_body("older0.SAV", b);
  guard->reach_x = guard->reach_y = 0;
  EXPECT_EQ(save_load_full("older", 0), 3);
  EXPECT_TRUE(guard->state4 & OBJ_S4_WITHIN_REACH);
  EXPECT_EQ(guard->reach_x, 3010);
  EXPECT_EQ(guard->reach_y, 4000);
}

// A line input under way is saved with its waiting INKEY entry and comes
// back with it, its keys read from a fresh key queue; a save without one
// ends the running game's line input. A save whose line input and INKEY
// entries disagree is refused: either would wait for good.
TEST_F(Save, ALineInputComesBackWithItsInkeyAndOnlyThen) {
  start_level();
  ScriptAction* typer = action("typer");
  ASSERT_EQ(typer->first->opcode, OP_INKEY);
  const int64_t title = static_cast<int64_t>(reinterpret_cast<intptr_t>(string("title")));
  PlatKeyboard& keys = plat_keyboard();
  auto park_typer = [&] {
    ASSERT_EQ(sched_enqueue(typer, typer->first, typer->first->next, title, nullptr, nullptr), 0);
  };
  ASSERT_EQ(save_game_full("plain", 0), 1);
  park_typer();
  sched_inkey_active = 1;
  ASSERT_EQ(save_game_full("line", 0), 1);
  park_typer();
  ASSERT_EQ(save_game_full("twice", 0), 1);
  sched_reset();
  park_typer();
  sched_inkey_active = 0;
  ASSERT_EQ(save_game_full("lost", 0), 1);
  sched_reset();

  // A game without line input, keys typed into the queue: the line comes
  // back, and the editor reads the keys typed from now on.
  input_keyq_reset(1);
  plat_keyq_push('x');
  EXPECT_EQ(save_load_full("line", 0), 3);
  EXPECT_EQ(sched_inkey_active, 1);
  EXPECT_EQ(keys.text_input, 0);
  EXPECT_EQ(keys.head, keys.tail) << "the keys typed before the load are gone";
  const WaitEntry *running, *next;
  int running_count, next_count;
  sched_queue_entries(&running, &running_count, &next, &next_count);
  ASSERT_EQ(next_count, 1);
  EXPECT_EQ(next[0].waiting, typer->first);
  EXPECT_EQ(next[0].counter, title);

  // The line being edited, with its cursor shown: a save without line input
  // ends it.
  string("title")->cursor = 2;
  string("title")->editing = 1;
  EXPECT_EQ(save_load_full("plain", 0), 3);
  EXPECT_EQ(sched_inkey_active, 0);
  EXPECT_EQ(keys.text_input, 1);
  EXPECT_EQ(string("title")->cursor, -1);
  EXPECT_EQ(string("title")->editing, 0);
  sched_queue_entries(&running, &running_count, &next, &next_count);
  EXPECT_EQ(next_count, 0);

  expect_refused("twice", -4, "two INKEYs for one line input");
  expect_refused("lost", -4, "an INKEY without the line input");
}

// A save refused after the script changed says what it holds: the action's
// number and where in it, and what this game's action of that number has.
TEST_F(Save, ASaveRefusedAfterAScriptChangeSaysWhatItHolds) {
  const std::string deep = "ACTION deep { ADD score, 1; ADD score, 1; ADD score, 1; WAIT 5; ADD score, 1; }\n";
  write("game.qsc", std::string(kSaveScript) + deep);
  start_level();
  auto position = [](const ScriptAction* a, int opcode) {
    int n = 0;
    for (const Instruction* i = a->first; i && i->opcode != opcode; i = i->next) ++n;
    return n;
  };
  auto length = [](const ScriptAction* a) {
    int n = 0;
    for (const Instruction* i = a->first; i; i = i->next) ++n;
    return n;
  };
  ScriptAction* deep_action = action("deep");
  const int deep_number = deep_action->index, waiter_number = action("waiter")->index;
  const int wait_at = position(deep_action, OP_WAIT);
  ASSERT_GT(wait_at, 1);
  Instruction* wait = deep_action->first;
  for (int i = 0; i < wait_at; ++i) wait = wait->next;
  ASSERT_EQ(sched_enqueue(deep_action, wait, wait->next, 3072, nullptr, nullptr), 0);
  ASSERT_EQ(save_game_full("queue", 0), 1);
  sched_reset();
  // The waiter counting its WAIT in place, as in an EACH_TICK slot.
  ScriptAction* waiter = action("waiter");
  ASSERT_EQ(waiter->first->opcode, OP_WAIT);
  waiter->resume = waiter->first;
  waiter->first->target.number = 3072;
  waiter->first->mode |= INSTR_WAIT_COUNTING;
  ASSERT_EQ(save_game_full("count", 0), 1);
  waiter->first->mode &= static_cast<uint8_t>(~INSTR_WAIT_COUNTING);
  waiter->resume = waiter->first;

  // The next version of the game: deep is gone and a short action has its
  // number; the waiter does not wait any more.
  std::string changed = kSaveScript;
  changed.replace(changed.find("  WAIT 5;\n"), 10, "  ADD score, 2;\n");
  write("game.qsc", changed + "ACTION load_probe { ADD score, 1; }\n");
  clear_world();
  start_level();
  ASSERT_EQ(action("load_probe")->index, deep_number);
  ASSERT_EQ(action("waiter")->index, waiter_number);
  const int probe_length = length(action("load_probe"));
  ASSERT_LT(probe_length, wait_at);
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"queue", "it holds action " + std::to_string(deep_number) + " waiting at its instruction " +
                     std::to_string(wait_at) + ", but this game's action " + std::to_string(deep_number) +
                     " (load_probe) has " + std::to_string(probe_length) +
                     (probe_length == 1 ? " instruction" : " instructions")},
      {"count", "it holds action " + std::to_string(waiter_number) +
                       " counting a WAIT at its instruction 0, but this game's action " +
                       std::to_string(waiter_number) + " (waiter) has no WAIT there"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_load_full(c.name, 0), -1) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\nCannot load ") + c.name + "0.SAV: " + c.reason)
        << c.name;
  }
}

// A save whose region flags word has lost SAVE passes the checks; the game's
// own regions keep SAVE, so its good saves still fit afterwards.
TEST_F(Save, ALoadKeepsWhichRegionsTheGameSaves) {
  start_level();
  ASSERT_EQ(save_game_full("good", 0), 1);
  std::vector<uint8_t> body = body_of("good0.SAV");
  const size_t regions = section_data(body, 2);
  const size_t flags = regions + 8 * 4;  // the ninth of the first region's 25 words
  ASSERT_EQ(word(body, flags), world_regions->flags);
  set_word(body, flags, word(body, flags) & ~REGION_SAVE);
  write_body("lost0.SAV", body);
  EXPECT_EQ(save_load_full("lost", 0), 3);
  EXPECT_TRUE(world_regions->flags & REGION_SAVE);
  EXPECT_EQ(save_load_full("good", 0), 3);
}

TEST_F(Save, ASynonymTakesOnlyARecordOfItsKind) {
  start_level();
  ASSERT_EQ(std::string(qsc_synonym_list->name), "door");
  ASSERT_EQ(save_game_full("syn", 0), 1);
  std::vector<uint8_t> body = body_of("syn0.SAV");
  const size_t at = section_data(body, 7);  // the newest synonym's word
  for (auto [name, kept] : {std::pair{"w1", true}, std::pair{"box", false}}) {
    set_word(body, at, static_cast<uint32_t>(object(name)->number));
    write_body("syn0.SAV", body);
    ASSERT_EQ(save_load_full("syn", 0), 3) << name;
    EXPECT_EQ(*qsc_synonym_list->cell, kept ? object(name) : nullptr) << name;
  }
}

TEST_F(Save, ModifiedBitmapsKeepTheirPixels) {
  start_level();
  // Two BMAP records with pixels of their own; only the marked one is saved.
  std::vector<uint8_t> marked_pixels(12, 7), plain_pixels(12, 9);
  Bitmap* records[2];
  for (int i = 0; i < 2; ++i) {
    records[i] = static_cast<Bitmap*>(mem_alloc(sizeof(Bitmap)));
    records[i]->number = i + 1;
    records[i]->width = 4;
    records[i]->height = 3;
    records[i]->pixels = i == 0 ? marked_pixels.data() : plain_pixels.data();
    records[i]->next = world_bmaps;
    world_bmaps = records[i];
  }
  records[0]->flags = BMAP_MODIFIED;
  ASSERT_EQ(save_game_full("bmp", 0), 1);
  ASSERT_EQ(save_game_info("bmi", 0), 1);
  std::fill(marked_pixels.begin(), marked_pixels.end(), 0);
  std::fill(plain_pixels.begin(), plain_pixels.end(), 0);
  EXPECT_EQ(save_load_full("bmp", 0), 3);
  EXPECT_EQ(marked_pixels, std::vector<uint8_t>(12, 7));
  EXPECT_EQ(plain_pixels, std::vector<uint8_t>(12, 0));
  // A bitmap whose size changed since is left alone, and the load goes on.
  std::fill(marked_pixels.begin(), marked_pixels.end(), 0);
  records[0]->height = 2;
  EXPECT_EQ(save_load_info("bmi", 0), 2);
  EXPECT_EQ(marked_pixels, std::vector<uint8_t>(12, 0));
  for (Bitmap* b : records) b->pixels = nullptr;
}

TEST_F(Save, AFailedOrCutWriteKeepsTheOldSave) {
  start_level();
  ASSERT_EQ(save_game_full("keep", 0), 1);
  const std::string old_file = slurp("keep0.SAV");
  skill("score")->val = 555;
  // A file-size limit makes the write fail in a child that handles its
  // signals as the program does: -2, the old save whole, no temporary file.
  pid_t child = fork();
  if (child == 0) {
    plat_install_stop_signals();
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(save_game_full("keep", 0) == -2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(slurp("keep0.SAV"), old_file);
  EXPECT_EQ(files_beside("keep0.SAV"), 0);
  // A child that dies after writing but before the rename leaves it whole too.
  child = fork();
  if (child == 0) {
    die_before_rename = true;
    save_game_full("keep", 0);
    _exit(0);
  }
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  EXPECT_EQ(slurp("keep0.SAV"), old_file);
  EXPECT_EQ(save_load_full("keep", 0), 3);
}

// A save onto a full disk and one into a read-only folder, each in a child
// with a small file system of its own: the console says why, the old save is
// whole and nothing is left beside it.
TEST_F(Save, AWriteThatCannotBeMadeSaysWhy) {
  start_level();
  std::filesystem::create_directory("disk");
  std::snprintf(eng_save_dir, sizeof eng_save_dir, "disk");
  const std::string path = std::filesystem::current_path().string() + "/disk/keep0.SAV";
  struct Case {
    const char* what;
    bool read_only;
    int result;
  } cases[] = {{"a full disk", false, -2}, {"a read-only folder", true, -1}};
  for (const Case& c : cases) {
    pid_t child = fork();
    if (child == 0) {
      if (!own_file_system("disk", c.read_only)) _exit(77);
      std::string old_file;
      int fill_error = 0;
      if (!c.read_only) {
        if (save_game_full("keep", 0) != 1) _exit(2);
        old_file = slurp(path);
        fill_error = fill_folder("disk");
      } else {
        fill_error = probe_write_error("disk");
      }
      skill("score")->val = 555;
      testing::internal::CaptureStderr();
      int r = save_game_full("keep", 0);
      std::string console = testing::internal::GetCapturedStderr();
      std::string want = "\nCannot write " + path + ": " + std::strerror(fill_error);
      bool ok = r == c.result && console == want && slurp(path) == old_file && files_beside("disk/keep0.SAV") == 0;
      if (!ok) std::fprintf(stderr, "%s: %d [%s] wanted [%s]\n", c.what, r, console.c_str(), want.c_str());
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system of a child's own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
  }
}

// A save folder that cannot be made, because a file stands where it or a
// folder above it should be, says so as any other failed write does.
TEST_F(Save, ASaveFolderThatCannotBeMadeSaysWhy) {
  start_level();
  write("blocker", "a file, not a folder");
  const std::string cwd = std::filesystem::current_path().string();
  for (const char* dir : {"blocker", "blocker/sub"}) {
    std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", dir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_game_full("keep", 0), -2) << dir;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nCannot write " + cwd + "/" + dir + "/keep0.SAV: " + std::strerror(ENOTDIR))
        << dir;
  }
}

// What writers that died left beside a save (their temporary files, named
// with their process) goes with the next save of that slot; the files of a
// writer that still runs, or that someone holds locked, of another slot and
// of any other name stay.
TEST_F(Save, TheNextSaveRemovesTheTemporaryFilesOfWritersThatDied) {
  start_level();
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string gone = std::to_string(dead), alive = std::to_string(getppid());
  const std::string stale = "keep0.SAV." + gone + ".a1B2c3";
  const std::string kept[] = {
      "keep0.SAV." + alive + ".a1B2c3",  // a writer that still runs
      "keep0.SAV." + gone + ".locked",   // held by a writer the process check cannot see
      "keep1.SAV." + gone + ".a1B2c3",   // another slot
      "keep0.SAV.a1B2c3",                // no process in its name
      "keep0.SAV." + gone + ".long_suffix",
  };
  write(stale, "half a save");
  for (const std::string& name : kept) write(name, "half a save");
  int held = open(kept[1].c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(save_game_full("keep", 0), 1);
  close(held);
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_EQ(save_load_full("keep", 0), 3);
}

// Two games share one save folder and save and load the same slot in turns:
// neither ever fails, and the last save is a whole one.
TEST_F(Save, TwoGamesSavingOneSlotKeepEachOthersSaves) {
  start_level();
  ASSERT_EQ(save_game_full("cc", 1024), 1);
  constexpr int kTurns = 200;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kTurns; ++i) {
        if (save_game_full("cc", 1024) != 1) ++failures;
        if (save_load_full("cc", 1024) != 3) ++failures;
      }
      _exit(failures > 100 ? 100 : failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failures: " << WEXITSTATUS(status);
  }
  EXPECT_EQ(files_beside("cc1.SAV"), 0);
  EXPECT_EQ(save_load_full("cc", 1024), 3);
}

TEST_F(Save, ALevelChangeKeepsTheViewState) {
  start_level();
  write("two.qlv", "VERTEX 5 5; REGION New 0 4; PLAYER_START 2 3 0 0;");
  ASSERT_NE(world_views, nullptr);
  View* before = world_views;
  before->flags = VIEW_VISIBLE | 0x1;
  int r = level_change("two.qlv");
  char reports[2000];
  msg_list_reports(reports, sizeof reports);
  EXPECT_TRUE(r == -1 || r == -5) << r;  // no palette and no video in a unit test
  ASSERT_NE(world_views, nullptr) << reports;
  EXPECT_EQ(world_views->flags, VIEW_VISIBLE | 0x1);
}

TEST_F(Save, SnapshotCarriesViewsAndTexturesAcrossAChange) {
  start_level();
  ASSERT_EQ(obj_define_view("side"), 0);
  obj_current_view->flags = VIEW_VISIBLE;
  ASSERT_EQ(obj_define_texture("stone"), 0);
  Texture* stone = obj_current_texture;
  stone->flags |= TEX_SAVE;
  stone->ambient = 300;
  stone->pos_x = 17;
  SaveBuffer* snapshot = save_snapshot_take();
  ASSERT_NE(snapshot, nullptr);
  obj_current_view->flags = 0;
  stone->ambient = 0;
  stone->pos_x = 0;
  EXPECT_EQ(save_snapshot_restore(snapshot), 0);
  EXPECT_EQ(world_views->flags, VIEW_VISIBLE);  // the newest view, "side"
  EXPECT_EQ(stone->ambient, 300);
  EXPECT_EQ(stone->pos_x, 17);
  EXPECT_EQ(save_snapshot_restore(nullptr), -1);
  // A snapshot that no longer fits the world is refused.
  snapshot = save_snapshot_take();
  ASSERT_NE(snapshot, nullptr);
  stone->flags &= ~TEX_SAVE;
  EXPECT_EQ(save_snapshot_restore(snapshot), -1);
}

}  // namespace
