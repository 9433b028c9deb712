// The "glass_blur" module: the full-screen triangle "vs" (corners (-1, -1), (3, -1),
// (-1, 3); v = 0 is the top row) and the Dual Kawase passes "down" and "up", offsets in
// texels of the texture read. Stages and entries are chosen by VERTEX_STAGE,
// FRAGMENT_STAGE and ENTRY.
#ifdef VERTEX_STAGE
layout(location = 0) out vec2 v_uv;
void vs() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D src;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o;
vec4 s(vec2 uv) { return texture(src, uv); }
void down() {
  vec2 t = 1.0 / vec2(textureSize(src, 0));
  o = (4.0 * s(v_uv) + s(v_uv + vec2(-1.0, -1.0) * t) + s(v_uv + vec2(1.0, -1.0) * t) +
       s(v_uv + vec2(-1.0, 1.0) * t) + s(v_uv + vec2(1.0, 1.0) * t)) / 8.0;
}
void up() {
  vec2 t = 1.0 / vec2(textureSize(src, 0));
  o = (s(v_uv + vec2(-2.0, 0.0) * t) + s(v_uv + vec2(2.0, 0.0) * t) + s(v_uv + vec2(0.0, -2.0) * t) +
       s(v_uv + vec2(0.0, 2.0) * t) +
       2.0 * (s(v_uv + vec2(-1.0, -1.0) * t) + s(v_uv + vec2(1.0, -1.0) * t) + s(v_uv + vec2(-1.0, 1.0) * t) +
              s(v_uv + vec2(1.0, 1.0) * t))) / 12.0;
}
#endif
void main() { ENTRY(); }
