layout(std140, binding = 0) uniform CineFx { mat4 view_proj; vec4 params; } u;
layout(binding = 8) uniform sampler2D tex;

#if defined(ENTRY_vs_world) || defined(ENTRY_vs_screen)
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_colour;
void main() {
#ifdef ENTRY_vs_world
  gl_Position = u.view_proj * vec4(in_pos, 1.0);
#else
  gl_Position = vec4(in_pos, 1.0);
#endif
  v_uv = in_uv;
  v_colour = in_colour;
}
#else
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_colour;
layout(location = 0) out vec4 o_colour;

vec3 tone(vec3 c) { return srgb_encode(aces_fit(c * u.params.x / 0.6)); }
vec4 finish(vec3 c, float a) { return cine_output(c, a, u.params.y > 0.5); }

void main() {
#if defined(ENTRY_fs_basic)
  vec4 t = texture(tex, v_uv);
  o_colour = finish(tone(v_colour.rgb * t.rgb), v_colour.a * t.a);
#elif defined(ENTRY_fs_dust)
  vec4 t = texture(tex, v_uv);
  float a = t.a * v_colour.a;
  if (a < 0.004) discard;
  o_colour = finish(v_colour.rgb * (0.62 + 0.25 * v_uv.y), a);
#elif defined(ENTRY_fs_ray)
  float along = v_uv.x, across = v_uv.y;
  vec3 c = mix(v_colour.rgb, vec3(1.0), pow(1.0 - along, 6.0) * 0.8);
  o_colour = finish(c * v_colour.a * pow(1.0 - along, 1.6) * (1.0 - across * across), 1.0);
#elif defined(ENTRY_fs_strand)
  float x = v_uv.x;
  o_colour = finish((vec3(1.0) * exp(-30.0 * x * x) + v_colour.rgb * exp(-3.0 * x * x)) * v_colour.a * 1.6, 1.0);
#else
  o_colour = finish(vec3(0.0), 1.0);
#endif
}
#endif
