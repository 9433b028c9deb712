layout(std140, binding = 0) uniform Global { mat4 view; mat4 proj; } g;

#ifdef ENTRY_vs
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in float in_style;
layout(location = 4) in float in_time;
layout(location = 0) out vec4 v_colour;
layout(location = 1) out vec2 v_uv;
layout(location = 2) out float v_style;
layout(location = 3) out float v_time;
void main() {
  gl_Position = g.proj * g.view * vec4(in_pos, 1.0);
  v_colour = in_colour;
  v_uv = in_uv;
  v_style = in_style;
  v_time = in_time;
}
#else
layout(location = 0) in vec4 v_colour;
layout(location = 1) in vec2 v_uv;
layout(location = 2) in float v_style;
layout(location = 3) in float v_time;
layout(location = 0) out vec4 o_colour;

vec4 effect_colour() {
  vec2 q = v_uv * 2.0 - 1.0;
  float r = length(q);
  float s = v_style;
  vec3 c = v_colour.rgb;
  float a = 1.0;
  if (s > 8.5) {
    a = exp(-2.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
    c = mix(c, vec3(1.0), 0.38 * exp(-18.0 * q.y * q.y));
  } else if (s > 7.5) {
    a = exp(-5.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
  } else if (s > 6.5) {
    float th = atan(q.y, q.x) - v_time * $CHECK_ROTATION;
    a = pow(max(0.0, 1.0 - r), 2.5) * (0.72 + 0.28 * sin(3.0 * th + 9.0 * r));
  } else if (s > 5.5) {
    a = (0.38 * exp(-7.0 * r * r) + 1.6 * exp(-32.0 * r * r)) * (1.0 - smoothstep(0.65, 1.0, r));
    c = mix(c, mix(c, vec3(1.0), 0.88), 0.92 * exp(-32.0 * r * r));
  } else if (s > 4.5) {
    a = ($HALO_OPACITY * exp(-5.0 * q.y * q.y) + $BODY_OPACITY * exp(-$HALO_EXP * q.y * q.y)) *
        (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
    c = mix(c, mix(c, vec3(1.0), 0.82), 0.75 * exp(-1800.0 * q.y * q.y));
  } else if (s > 3.5) {
    float ax = max(0.0, 1.0 - abs(q.x)), ay = max(0.0, 1.0 - abs(q.y));
    float star = pow(ax, 20.0) * ay * ay + pow(ay, 20.0) * ax * ax;
    a = max(star, pow(max(0.0, 1.0 - r), 4.0));
  } else if (s > 2.5) {
    float u = v_uv.x, v = v_uv.y;
    a = pow(max(0.0, 1.0 - abs(q.y)), 0.55) * (0.7 + 0.3 * sin(75.398224 * u - 3.0 * v_time + sin(15.0 * v)));
    c = mix(c, vec3(0.20, 0.48, 0.26), 0.3 * pow(max(0.0, sin(26.0 * v + 12.566371 * u - v_time)), 12.0));
  } else if (s > 1.5) {
    a = pow(max(0.0, 1.0 - r), 2.5);
  } else if (s > 0.5) {
    a = exp(-5.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
  }
  float k = s > 4.5 ? 1.65 : 1.0;
  return vec4(c * k, v_colour.a * a);
}

void main() {
  vec4 res = effect_colour();
#ifdef ENTRY_fs
$OUTPUT
#endif
  o_colour = res;
}
#endif
