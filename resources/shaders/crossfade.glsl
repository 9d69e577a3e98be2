#version 330 core
// Crossfade Shader: the old frame, texel for pixel, times its opacity, over
// one triangle that covers the window.
#pragma texture(0, 0) old_frame
#pragma uniform(0, 1) Opacity

#ifdef QV_VERTEX_STAGE
void vs_main() {
  int i = gl_VertexID;
  gl_Position = vec4(float(((i << 1) & 2) * 2 - 1), float((i & 2) * 2 - 1), 0.0, 1.0);
}
#endif

#ifdef QV_FRAGMENT_STAGE
uniform sampler2D old_frame;

layout(std140) uniform Opacity {
  vec4 opacity;  // four times the share of the old frame still seen
};

layout(location = 0) out vec4 color;

void fs_main() {
  color = texelFetch(old_frame, ivec2(qv_frag_coord.xy), 0) * opacity;
}
#endif
