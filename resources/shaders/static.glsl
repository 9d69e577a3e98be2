#version 330 core
// Static Shader: a texture drawn as it is (premultiplied colour).
#pragma texture(0, 0) t_texture sampler(0, 1)

#ifdef QV_VERTEX_STAGE
// VertexInput
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;

out vec2 v_tex_coords;

void vs_main() {
  gl_Position = vec4(position, 1.0);
  v_tex_coords = tex_coords;
}
#endif

#ifdef QV_FRAGMENT_STAGE
uniform sampler2D t_texture;

in vec2 v_tex_coords;
layout(location = 0) out vec4 color;

void fs_main() {
  color = texture(t_texture, v_tex_coords);
}
#endif
