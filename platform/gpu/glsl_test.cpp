/*
 * Tests the shader-text helpers through their results. Parsed directives are compared whole, error
 * messages are matched by substring or in full, and stage texts are checked for their prelude,
 * line marker and generated main().
 */
#include "platform/gpu/glsl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvella::gpu::detail {
namespace {

using testing::HasSubstr;

TEST(BindingDirectives, ReadsTexturesSamplersAndUniforms) {
  auto directives = parse_binding_directives(
      "#version 330 core\n"
      "#pragma texture(0, 0) from_texture sampler(0, 2)\n"
      "  #  pragma   texture( 1 ,3 )old_frame   // read with texelFetch\n"
      "#pragma uniform(2, 0) Fade\n"
      "#pragma optimize(off)\n"
      "uniform sampler2D from_texture;\n");
  ASSERT_TRUE(directives.ok()) << directives.error().message;
  using Kind = BindingDirective::Kind;
  // Aggregate order is kind, slot, name, sampler.
  std::vector<BindingDirective> want = {
      {Kind::Texture, {0, 0}, "from_texture", BindingSlot{0, 2}},
      {Kind::Texture, {1, 3}, "old_frame", std::nullopt},
      {Kind::Uniform, {2, 0}, "Fade", std::nullopt},
  };
  EXPECT_EQ(*directives, want);
}

TEST(BindingDirectives, RefusesMalformedAndRepeatedBindings) {
  struct Case {
    const char* source;
    const char* error;
  };
  // Covers a slot with one number, a missing name, a sampler on a uniform, words after the
  // sampler, and a repeated slot or name. In the second case the line number counts the leading
  // empty line.
  const Case cases[] = {
      {"#pragma texture(0) t",
       "line 1: a binding reads \"#pragma texture(group, binding) name [sampler(group, binding)]\""},
      {"\n#pragma uniform(0, 0)", "line 2: a binding reads \"#pragma uniform(group, binding) name\""},
      {"#pragma uniform(0, 0) Block sampler(0, 1)", "line 1: a binding reads"},
      {"#pragma texture(0, 0) t sampler(0, 1) extra", "line 1: a binding reads"},
      {"#pragma texture(0, 0) a\n#pragma uniform(0, 0) B", "line 2: (0, 0) is bound twice"},
      {"#pragma texture(0, 0) a\n#pragma texture(0, 1) a", "line 2: a is bound twice"},
  };
  // Each case must fail with a message that contains the expected text; the source is streamed
  // into any failure report.
  for (const Case& c : cases) {
    auto directives = parse_binding_directives(c.source);
    ASSERT_FALSE(directives.ok()) << c.source;
    EXPECT_THAT(directives.error().message, HasSubstr(c.error)) << c.source;
  }
}

TEST(StageSource, WrapsTheEntryPointAndKeepsLineNumbers) {
  auto vertex = stage_source("#version 330 core\nvoid vs_main() {}\n", Stage::Vertex, "vs_main");
  ASSERT_TRUE(vertex.ok());
  EXPECT_THAT(*vertex, testing::StartsWith("#version 330 core\n#define QV_VERTEX_STAGE 1\n"));
  EXPECT_THAT(*vertex, HasSubstr("#line 2\nvoid vs_main() {}\n"));
  EXPECT_THAT(*vertex, HasSubstr("  vs_main();\n  gl_Position.y *= qv_target.x;\n"));
  // This fragment text lacks a final newline, which stage_source adds before main().
  auto fragment = stage_source("#version 330 core\nvoid fs_main() {}", Stage::Fragment, "fs_main");
  ASSERT_TRUE(fragment.ok());
  EXPECT_THAT(*fragment, HasSubstr("#define QV_FRAGMENT_STAGE 1\n"));
  EXPECT_THAT(*fragment, HasSubstr("vec4 qv_frag_coord;"));

  // A different version line and an entry point with a space are refused with exact messages.
  auto old = stage_source("#version 150\nvoid main() {}\n", Stage::Vertex, "main");
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().message, "the text must start with \"#version 330 core\"");
  auto bad_entry = stage_source("#version 330 core\n", Stage::Fragment, "fs main");
  ASSERT_FALSE(bad_entry.ok());
  EXPECT_EQ(bad_entry.error().message, "the entry point \"fs main\" is not a name");
}

}  // namespace
}  // namespace quorvella::gpu::detail
