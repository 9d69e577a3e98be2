#version 330 core
// Dim Shader: transparent black over one triangle that covers the window;
// the dim pipeline's blend state does the darkening.

#ifdef QV_VERTEX_STAGE
void vs_main() {
  int i = gl_VertexID;
  gl_Position = vec4(float(((i << 1) & 2) * 2 - 1), float((i & 2) * 2 - 1), 0.0, 1.0);
}
#endif

#ifdef QV_FRAGMENT_STAGE
layout(location = 0) out vec4 color;

void fs_main() {
  color = vec4(0.0);
}
#endif
