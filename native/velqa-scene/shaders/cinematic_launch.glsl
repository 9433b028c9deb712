layout(std140, binding = 0) uniform LaunchFx { mat4 view_proj; vec4 params; } u;
layout(binding = 8) uniform sampler2D tex;

#if defined(ENTRY_vs_world) || defined(ENTRY_vs_screen)
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in float in_shape;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_colour;
layout(location = 2) out float v_shape;
void main() {
#ifdef ENTRY_vs_world
  gl_Position = u.view_proj * vec4(in_pos, 1.0);
#else
  gl_Position = vec4(in_pos, 1.0);
#endif
  v_uv = in_uv;
  v_colour = in_colour;
  v_shape = in_shape;
}
#else
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_colour;
layout(location = 2) in float v_shape;
layout(location = 0) out vec4 o_colour;

vec4 finish(vec3 c, float a) { return cine_output(c, a, u.params.x > 0.5); }

#ifdef ENTRY_fs_add
void main() {
  int kind = int(floor(v_shape + 0.5));
  vec2 q = v_uv;
  float r2 = dot(q, q), r = sqrt(r2);
  float cov = 1.0, core = 0.0;
  if (kind == 0) {
    cov = (0.55 * exp(-16.0 * r2) + 0.45 * exp(-3.5 * r2)) * clamp(1.0 - r2, 0.0, 1.0);
    core = exp(-30.0 * r2);
  } else if (kind == 1) {
    float a = (r - 0.86) / 0.07, b = (r - 0.8) / 0.25;
    cov = (exp(-a * a) + 0.25 * exp(-b * b)) * clamp((1.0 - r) * 12.0, 0.0, 1.0);
  } else if (kind == 2) {
    float tail = clamp(1.0 - q.x, 0.0, 1.0);
    cov = exp(-3.2 * q.y * q.y) * pow(tail, 1.3);
    core = exp(-16.0 * q.y * q.y) * pow(tail, 4.0);
  } else if (kind == 4) {
    cov = exp(-4.5 * q.y * q.y);
    core = 0.5 * exp(-30.0 * q.y * q.y);
  } else if (kind == 5) {
    float y = clamp(q.y, 0.0, 1.0);
    cov = exp(-7.0 * q.x * q.x) * pow(1.0 - y, 0.45) + 0.3 * exp(-1.2 * q.x * q.x) * pow(1.0 - y, 1.6);
    core = exp(-40.0 * q.x * q.x) * pow(1.0 - y, 0.8);
  } else if (kind == 6) {
    cov = clamp(1.0 - q.y * q.y, 0.0, 1.0);
  }
  vec3 c = v_colour.rgb;
  float m = max(c.r, max(c.g, c.b));
  c = mix(c, vec3(m), clamp(0.85 * core, 0.0, 1.0)) * cov * v_colour.a;
  o_colour = finish(vec3(1.0) - exp(-c), 1.0);
}
#endif

#ifdef ENTRY_fs_tex
void main() {
  vec4 t = texture(tex, v_uv);
  o_colour = finish(t.rgb * v_colour.rgb, t.a * v_colour.a);
}
#endif

#ifdef ENTRY_fs_smoke
void main() {
  float seed = fract(v_shape);
  float n = 0.65 * texture(tex, v_uv * 0.32 + vec2(7.31, 3.17) * seed).r +
            0.35 * texture(tex, v_uv * 0.75 + vec2(2.93 * seed + 0.5, 5.71 * seed)).g;
  float edge = 1.0 - smoothstep(0.45, 1.0, length(v_uv) + (n - 0.5) * 0.7);
  float a = clamp(edge * (0.35 + 1.1 * n), 0.0, 1.0) * v_colour.a;
  // Added with (one, one): the puff's opacity must weight its colour here.
  o_colour = finish(v_colour.rgb * (0.55 + 0.75 * n + 0.22 * v_uv.y) * a, a);
}
#endif
#endif
