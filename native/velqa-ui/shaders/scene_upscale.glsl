// The "scene_upscale" module: the full-screen triangle "vs" and "fs", which returns the
// sampled texel, so the reduced scene is stretched to the window with linear filtering.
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
void fs() { o = texture(src, v_uv); }
#endif
void main() { ENTRY(); }
