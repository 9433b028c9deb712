// The "toolkit" module: the interface's vertex stage "vs" (points to clip space) and two
// fragment stages over its textures, premultiplied RGBA "fs" and one-channel coverage
// "fs_coverage", whose red channel stands for white at that alpha.
#ifdef VERTEX_STAGE
layout(std140, binding = 0) uniform Screen { vec2 size_points; };
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 col;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_col;
void vs() {
  v_uv = uv;
  v_col = col;
  gl_Position = vec4(2.0 * pos.x / size_points.x - 1.0, 1.0 - 2.0 * pos.y / size_points.y, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
layout(binding = 9) uniform sampler2D tex;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_col;
layout(location = 0) out vec4 o;
void fs() { o = v_col * texture(tex, v_uv); }
void fs_coverage() { o = v_col * texture(tex, v_uv).r; }
#endif
void main() { ENTRY(); }
