// Entry-point resolution through a resolver seam, and the SSAO tables.
#include <gtest/gtest.h>

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "render_gl/context.h"
#include "render_gl/tests/log_capture.h"

namespace {

// Checks two parts of the GL context code without a GL context. For entry points, a fake resolver
// records each requested name and returns null for those in hidden_names, so the test can compare
// the lookup order, the result and the captured log. For the SSAO tables, the expected values are
// recomputed from the seed. The resolver communicates through these two globals, which must be set
// before each resolve.
std::set<std::string> hidden_names;
std::vector<std::string> looked_up;

void some_entry() {}

SDL_FunctionPointer fake_resolver(const char* name) {
  looked_up.push_back(name);
  return hidden_names.count(name) ? nullptr : some_entry;
}

TEST(GlEntryPoints, EveryNameIsLookedUpInOrderAndTheFirstMissingIsNamed) {
  SDL_LogOutputFunction old_fn;
  void* old_data;
  SDL_GetLogOutputFunction(&old_fn, &old_data);
  SDL_SetLogOutputFunction(capture_log, nullptr);
  struct Case {
    std::set<std::string> hidden;
    const char* line;  // null when every entry point resolves
  } cases[] = {
      {{}, nullptr},
      {{"glScissor"}, "dravo: OpenGL entry point glScissor is missing"},
      {{"glScissor", "glEnable"}, "dravo: OpenGL entry point glEnable is missing"},
      {{"glGetString"}, "dravo: OpenGL entry point glGetString is missing"},
  };
  for (const auto& c : cases) {
    hidden_names = c.hidden;
    looked_up.clear();
    log_lines.clear();
    SDL_FunctionPointer table[GL_ENTRY_POINT_COUNT];
    EXPECT_EQ(gl_resolve_entry_points(fake_resolver, table), c.line ? 0 : 1);
    // Stops here on a short list, since the indexing below would read past its end.
    ASSERT_EQ(looked_up.size(), size_t(GL_ENTRY_POINT_COUNT)) << "all are looked up even after a miss";
    EXPECT_EQ(looked_up.front(), "glClear");
    EXPECT_EQ(looked_up[24], "glMultiDrawArrays");
    EXPECT_EQ(looked_up.back(), "glGetString");
    if (c.line) {
      // Two hidden names still give one line, naming whichever was looked up first.
      ASSERT_EQ(log_lines.size(), 1u);
      EXPECT_EQ(log_lines[0], c.line);
    } else {
      EXPECT_TRUE(log_lines.empty());
    }
  }
  // A name listed twice would shrink the set below the table's count.
  std::set<std::string> distinct(gl_entry_point_names, gl_entry_point_names + GL_ENTRY_POINT_COUNT);
  EXPECT_EQ(distinct.size(), size_t(GL_ENTRY_POINT_COUNT));
  SDL_SetLogOutputFunction(old_fn, old_data);
}

TEST(GlSsaoTables, NoiseAndKernelComeFromTheSeededGenerator) {
  // The first texel worked out by hand from the seed 625341585.
  uint32_t s = 625341585u;
  // Unsigned wraparound is part of the generator. The first draw gives z and the second the angle,
  // so swapping them changes the texel.
  s = s * 1664525u + 1013904223u;
  double z = 2 * (double(s >> 8) / 16777216.0) - 1;
  s = s * 1664525u + 1013904223u;
  double a = 2 * M_PI * (double(s >> 8) / 16777216.0), rho = std::sqrt(1 - z * z);
  uint8_t noise[48], again[48];
  gl_make_ssao_noise(noise);
  gl_make_ssao_noise(again);
  EXPECT_EQ(std::memcmp(noise, again, sizeof noise), 0);
  // Maps -1..1 to 0..255 by truncation: 0 becomes 127.5, stored as 127.
  EXPECT_EQ(noise[0], uint8_t((std::cos(a) * rho + 1) * 0.5 * 255));
  EXPECT_EQ(noise[1], uint8_t((std::sin(a) * rho + 1) * 0.5 * 255));
  EXPECT_EQ(noise[2], uint8_t((z + 1) * 0.5 * 255));

  float kernel[48];
  gl_make_ssao_kernel(kernel);
  for (int i = 0; i < 16; ++i) {
    double len = std::sqrt(kernel[i * 3] * kernel[i * 3] + kernel[i * 3 + 1] * kernel[i * 3 + 1] +
                           kernel[i * 3 + 2] * kernel[i * 3 + 2]);
    // Sample lengths grow quadratically, from about 0.1533 at i = 0 through 0.3625 at i = 7 to 1
    // at i = 15.
    double f = (i + 1) / 16.0;
    EXPECT_NEAR(len, 0.15 + 0.85 * f * f, 1e-5) << i;
  }
}

}  // namespace
