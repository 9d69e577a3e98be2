#version 330 core
// Fade Shader: the digit a glyph position leaves mixed with the one it shows
// next, each texture in its own rectangle of window pixels.
#pragma texture(0, 0) from_texture sampler(0, 2)
#pragma texture(0, 1) to_texture sampler(0, 2)
#pragma uniform(1, 0) Fade

#ifdef QV_VERTEX_STAGE
// VertexInput; the texture coordinates are not used.
layout(location = 0) in vec3 position;

void vs_main() {
  gl_Position = vec4(position, 1.0);
}
#endif

#ifdef QV_FRAGMENT_STAGE
uniform sampler2D from_texture;
uniform sampler2D to_texture;

layout(std140) uniform Fade {
  vec4 from_rect;  // x, y, width, height in window pixels
  vec4 to_rect;
  float progress;
} fade;

layout(location = 0) out vec4 color;

// The texel at the window position p of a texture shown in rect; transparent outside it.
vec4 texel_in(sampler2D t, vec4 rect, vec2 p) {
  vec2 uv = (p - rect.xy) / rect.zw;
  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
  vec4 texel = textureLod(t, uv, 0.0);
  return inside ? texel : vec4(0.0);
}

void fs_main() {
  vec2 p = qv_frag_coord.xy;
  color = texel_in(from_texture, fade.from_rect, p) * (1.0 - fade.progress) +
          texel_in(to_texture, fade.to_rect, p) * fade.progress;
}
#endif
