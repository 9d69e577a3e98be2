#version 330 core
// Dynamic Shader: a texture turned about a pivot by turning its texture
// coordinates; the quad itself stays. Texels from outside the texture are
// transparent.
#pragma texture(0, 0) t_texture sampler(0, 1)
#pragma uniform(1, 0) Transform

#ifdef QV_VERTEX_STAGE
// VertexInput
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;

layout(std140) uniform Transform {
  mat4 matrix;  // column by column; only the first two floats of columns 0 and 1 are read
  vec4 pivot;   // x, y: the pivot in texture coordinates; z: width / height
} transform;

out vec2 v_tex_coords;

void vs_main() {
  float aspect = transform.pivot.z;
  // The turn happens in square units, so a texture that is not square is not sheared.
  vec2 offset = tex_coords - transform.pivot.xy;
  offset.x *= aspect;
  vec2 turned = vec2(transform.matrix[0][0] * offset.x + transform.matrix[0][1] * offset.y,
                     transform.matrix[1][0] * offset.x + transform.matrix[1][1] * offset.y);
  turned.x /= aspect;
  v_tex_coords = turned + transform.pivot.xy;
  gl_Position = vec4(position, 1.0);
}
#endif

#ifdef QV_FRAGMENT_STAGE
uniform sampler2D t_texture;

in vec2 v_tex_coords;
layout(location = 0) out vec4 color;

void fs_main() {
  vec2 uv = v_tex_coords;
  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
  vec4 texel = texture(t_texture, uv);
  color = inside ? texel : vec4(0.0);
}
#endif
