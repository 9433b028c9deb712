#ifdef ENTRY_vs
layout(location = 0) out vec2 v_uv;
void main() {
  vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
  v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}
#else
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 2) uniform Params { vec4 params; } u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
void main() {
#if defined(ENTRY_blur)
  vec2 s = u.params.xy;
  o_colour = 0.227027 * texture(image, v_uv) +
             0.316216 * (texture(image, v_uv + 1.384615 * s) + texture(image, v_uv - 1.384615 * s)) +
             0.070270 * (texture(image, v_uv + 3.230769 * s) + texture(image, v_uv - 3.230769 * s));
#elif defined(ENTRY_composite)
  o_colour = vec4(texture(image, v_uv).rgb * u.params.z, 1.0);
#else
  o_colour = u.params;
#endif
}
#endif
