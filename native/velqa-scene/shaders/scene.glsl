// ---- shared declarations ----
layout(std140, binding = 0) uniform GlobalBlock {
  mat4 view;
  mat4 proj;
  mat4 shadow_vp;
  vec4 cam;
  vec4 key_dir;
  vec4 key_color;
  vec4 rim_dir;
  vec4 rim_color;
  vec4 hemi_sky;
  vec4 hemi_ground;
  vec4 fog_color;
  vec4 event_color;
  vec4 event_params;
  vec4 cine_key;
  vec4 cine_key_color;
  vec4 cine_point;
  vec4 cine_point_color;
  vec4 cine_misc;
  vec4 screen_size;
} g;

layout(std140, binding = 8) uniform MatBlock {
  mat4 model;
  vec4 base_color;
  vec4 emis_metal;
  vec4 rough_uv;
  uvec4 params;
} m;

layout(binding = 16) uniform sampler2D base_tex;
layout(binding = 17) uniform sampler2D mr_tex;
layout(binding = 19) uniform sampler2D normal_tex;
layout(binding = 20) uniform sampler2D piece_surface_legacy;
layout(binding = 21) uniform sampler2D piece_surface_classic;
layout(binding = 24) uniform sampler2DShadow shadow_map;
layout(binding = 26) uniform sampler2D room_env;

const uint FLAG_BASE_TEX = 1u;
const uint FLAG_MR_TEX = 2u;
const uint FLAG_VCOLOR = 4u;
const uint FLAG_RECEIVE = 8u;
const uint FLAG_BOARD_SURFACE = 16u;
const uint FLAG_UNLIT = 32u;
const uint FLAG_NORMAL_MAP = 128u;
const uint FLAG_EVENT_GLOW = 256u;
const uint FLAG_PIECE_GLYPH = 2048u;
const uint FLAG_GOLD_INK = 4096u;
const uint FLAG_CLASSIC_ATLAS = 8192u;
const uint FLAG_CREAM_INK = 16384u;
const uint FLAG_BOXWOOD_INK = 32768u;
const uint FLAG_STONE_INK = 65536u;
const uint FLAG_IMPERIAL_INK = 131072u;
const uint FLAG_EMISSIVE_MAP = 262144u;
const uint FLAG_IBL_MR = 524288u;

const float NORMAL_BIAS = {{NORMAL_BIAS}};
const float DEPTH_BIAS = {{DEPTH_BIAS}};
const float SOFT_RADIUS = {{SOFT_RADIUS}};
const float EVENT_LIGHT_HEIGHT = {{EVENT_LIGHT_HEIGHT}};
const float EVENT_LIGHT_RANGE = {{EVENT_LIGHT_RANGE}};
const vec2 POISSON[{{POISSON_N}}] = {{POISSON_ARRAY}};
const float PI = 3.14159265358979;

// ---- scene vertex stage ----
#ifdef ENTRY_vs_main
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec3 a_color;
layout(location = 0) out vec3 v_world;
layout(location = 1) centroid out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
layout(location = 3) out vec3 v_color;
layout(location = 4) out vec4 v_shadow;
layout(location = 5) out float v_depth;
layout(location = 6) out vec3 v_local;
layout(location = 7) out vec3 v_local_normal;

void vs_main() {
  vec4 world = m.model * vec4(a_position, 1.0);
  vec3 n = normalize((m.model * vec4(a_normal, 0.0)).xyz);
  vec4 eye = g.view * world;
  gl_Position = g.proj * eye;
  v_world = world.xyz;
  v_normal = n;
  v_uv = a_uv * m.rough_uv.yz;
  v_color = a_color;
  // The receiver is pushed along its normal, not the caster.
  v_shadow = g.shadow_vp * vec4(world.xyz + n * NORMAL_BIAS, 1.0);
  v_depth = -eye.z;
  v_local = a_position;
  v_local_normal = a_normal;
}
void main() { vs_main(); }
#endif

// ---- shadow vertex stage ----
#ifdef ENTRY_vs_shadow
layout(location = 0) in vec3 a_position;
void vs_shadow() { gl_Position = g.shadow_vp * m.model * vec4(a_position, 1.0); }
void main() { vs_shadow(); }
#endif

// ---- backdrop ----
#ifdef ENTRY_vs_background
layout(location = 0) out vec2 v_uv;
void vs_background() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[gl_VertexID];
  v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  gl_Position = vec4(p, 0.999999, 1.0);
}
void main() { vs_background(); }
#endif

#ifdef ENTRY_fs_background
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
void fs_background() {
  vec2 ts = vec2(textureSize(base_tex, 0));
  float ratio = (g.screen_size.x / max(g.screen_size.y, 1.0)) / (ts.x / max(ts.y, 1.0));
  vec2 uv = (v_uv - 0.5) * vec2(min(ratio, 1.0), min(1.0 / ratio, 1.0)) + 0.5;
  vec3 col = texture(base_tex, uv).rgb * g.cine_key_color.w;
  {{TO_OUTPUT}}
  o_color = vec4(col, 1.0);
}
void main() { fs_background(); }
#endif

// ---- scene fragment stage ----
#ifdef ENTRY_fs_main
layout(location = 0) in vec3 v_world;
layout(location = 1) centroid in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) in vec3 v_color;
layout(location = 4) in vec4 v_shadow;
layout(location = 5) in float v_depth;
layout(location = 6) in vec3 v_local;
layout(location = 7) in vec3 v_local_normal;
layout(location = 0) out vec4 o_color;

{{ROOM_ENV}}

vec3 spec(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 f0, float roughness) {
  float nl = dot(n, l);
  if (nl <= 0.0) return vec3(0.0);
  vec3 h = normalize(l + v);
  float nv = max(dot(n, v), 1e-4);
  float nh = max(dot(n, h), 0.0);
  float vh = max(dot(v, h), 0.0);
  float a = roughness * roughness;
  float a2 = a * a;
  float dd = nh * nh * (a2 - 1.0) + 1.0;
  float D = a2 / max(PI * dd * dd, 1e-8);
  float V = 0.5 / max(nl * sqrt(a2 + (1.0 - a2) * nv * nv) + nv * sqrt(a2 + (1.0 - a2) * nl * nl), 1e-6);
  float fw = exp2((-5.55473 * vh - 6.98316) * vh);
  vec3 F = f0 + (1.0 - f0) * fw;
  return radiance * D * F * V * nl;
}

vec3 light(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 diffuse, vec3 f0, float roughness) {
  return diffuse * radiance * max(dot(n, l), 0.0) / PI + spec(n, v, l, radiance, f0, roughness);
}

// Derivatives are taken by the caller, before any early return.
float shadow_factor(vec3 sc, vec3 dx, vec3 dy, uint flags) {
  if (g.rim_dir.w < 0.5 || (flags & FLAG_RECEIVE) == 0u) return 1.0;
  if (sc.x < 0.0 || sc.x > 1.0 || sc.y < 0.0 || sc.y > 1.0 || sc.z >= 1.0) return 1.0;
  vec2 grad = vec2(0.0);
  float det = dx.x * dy.y - dx.y * dy.x;
  if (abs(det) >= 1e-12) grad = vec2(dx.z * dy.y - dy.z * dx.y, dx.x * dy.z - dy.x * dx.z) / det;
  float r_near = SOFT_RADIUS / g.fog_color.w;
  float r_far = r_near * 3.0;
  float near_sum = 0.0;
  float far_sum = 0.0;
  for (int i = 0; i < {{POISSON_N}}; ++i) {
    vec2 o1 = POISSON[i] * r_near;
    vec2 o2 = POISSON[i] * r_far;
    near_sum += texture(shadow_map, vec3(sc.xy + o1, sc.z + dot(grad, o1)));
    far_sum += texture(shadow_map, vec3(sc.xy + o2, sc.z + dot(grad, o2)));
  }
  return 0.5 * (near_sum / float({{POISSON_N}}) + far_sum / float({{POISSON_N}}));
}

mat3 cotangent_frame(vec3 n, vec3 dp1, vec3 dp2, vec2 duv1, vec2 duv2) {
  vec3 dp2perp = cross(dp2, n);
  vec3 dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float inv = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
  return mat3(t * inv, b * inv, n);
}

void fs_main() {
  uint flags = m.params.x;
  // Every screen-space derivative first, in uniform control flow.
  vec3 dp1 = dFdx(v_world);
  vec3 dp2 = dFdy(v_world);
  vec2 duv1 = dFdx(v_uv);
  vec2 duv2 = dFdy(v_uv);
  vec3 sc = vec3(v_shadow.x * 0.5 + 0.5, 0.5 - v_shadow.y * 0.5, v_shadow.z - DEPTH_BIAS);
  vec3 sdx = dFdx(sc);
  vec3 sdy = dFdy(sc);
  vec3 ng = normalize(v_normal);
  vec3 ngdx = abs(dFdx(ng));
  vec3 ngdy = abs(dFdy(ng));
  vec2 gc = v_local.xz / 0.0396 + 0.5;
  if ((m.params.w & 256u) != 0u) gc = 1.0 - gc;
  bool grooved = (flags & (FLAG_CREAM_INK | FLAG_BOXWOOD_INK | FLAG_STONE_INK | FLAG_IMPERIAL_INK)) != 0u;
  if (grooved) gc = (gc - 0.5) / 0.92 + 0.5;
  vec2 gdx = dFdx(gc);
  vec2 gdy = dFdy(gc);
  vec4 base_sample = textureGrad(base_tex, v_uv, duv1, duv2);

  // 1. albedo and alpha
  vec4 albedo = m.base_color;
  if ((flags & FLAG_BASE_TEX) != 0u) albedo *= base_sample;
  if ((flags & FLAG_VCOLOR) != 0u) albedo.rgb *= v_color;
  if (albedo.a < m.rough_uv.w) discard;
  if ((flags & FLAG_UNLIT) != 0u) {
    vec3 col = albedo.rgb;
    {{TO_OUTPUT}}
    o_color = vec4(col, albedo.a);
    return;
  }

  // 2. roughness, metallic, IBL scale
  float roughness = m.rough_uv.x;
  float metallic = m.emis_metal.w;
  float ibl_scale = 1.0;
  if ((flags & FLAG_MR_TEX) != 0u) {
    vec4 mr = textureGrad(mr_tex, v_uv, duv1, duv2);
    roughness *= mr.g;
    metallic *= mr.b;
    if ((flags & FLAG_IBL_MR) != 0u) ibl_scale = mr.r;
  }
  roughness = clamp(roughness, 0.04, 1.0);

  // 3. normal, facing the viewer by the triangle's own face normal
  vec3 v = normalize(g.cam.xyz - v_world);
  vec3 n = ng;
  if ((flags & FLAG_NORMAL_MAP) != 0u) {
    vec3 t = textureGrad(normal_tex, v_uv, duv1, duv2).xyz * 2.0 - 1.0;
    t.xy *= uintBitsToFloat(m.params.z);
    n = normalize(cotangent_frame(n, dp1, dp2, duv1, duv2) * t);
  }
  vec3 fn = cross(dp1, dp2);
  fn = fn / max(length(fn), 1e-12);
  if (dot(fn, v) < 0.0) fn = -fn;
  if (dot(n, fn) < 0.0) n = -n;

  // 4. piece glyph
  float pigment = 0.0;
  if ((flags & FLAG_PIECE_GLYPH) != 0u) {
    uint tile = m.params.w & 255u;
    vec2 cell = vec2(float(tile % 4u), float(tile / 4u));
    vec2 ac = (cell + clamp(gc, 0.002, 0.998)) * 0.25;
    // Implicit derivatives of the clamped atlas coordinate: explicit ones of the unclamped
    // coordinate let anisotropic taps at the face's edge pick up ink from outside the glyph.
    vec4 atlas = (flags & FLAG_CLASSIC_ATLAS) != 0u ? texture(piece_surface_classic, ac)
                                                     : texture(piece_surface_legacy, ac);
    bool on_top = v_local.y > 0.011 && v_local_normal.y > 0.55 && all(greaterThanEqual(gc, vec2(0.0))) &&
                  all(lessThanEqual(gc, vec2(1.0)));
    float coverage = on_top ? atlas.r : 0.0;
    bool red = tile >= 7u;
    vec3 ink = red ? vec3(0.351533, 0.008568, 0.005605) : vec3(0.006995, 0.006995, 0.005182);
    float ink_rough = 0.65;
    if ((flags & FLAG_CREAM_INK) != 0u) {
      ink = red ? vec3(0.491021, 0.014444, 0.010330) : vec3(0.010330, 0.194618, 0.048172);
      ink_rough = 0.5;
    }
    if ((flags & FLAG_BOXWOOD_INK) != 0u) {
      ink = red ? vec3(0.434154, 0.014444, 0.010330) : vec3(0.011612, 0.010330, 0.008568);
      ink_rough = 0.6;
    }
    if ((flags & FLAG_STONE_INK) != 0u) {
      ink = red ? vec3(0.366253, 0.017642, 0.011612) : vec3(0.011612, 0.010330, 0.008568);
      ink_rough = 0.75;
    }
    if ((flags & FLAG_IMPERIAL_INK) != 0u) {
      ink = red ? vec3(0.341914, 0.010960, 0.006995) : vec3(0.008023, 0.006049, 0.004777);
      ink_rough = 0.35;
    }
    float gold = (flags & FLAG_GOLD_INK) != 0u ? 1.0 : 0.0;
    if (gold > 0.0) {
      ink = vec3(0.693872, 0.391572, 0.076185);
      ink_rough = 0.40;
    }
    float grain = 0.92 + 0.08 * clamp(3.0 * dot(albedo.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
    float k = gold > 0.0 ? 1.0 : (grooved ? 0.8 : 0.3);
    albedo.rgb = mix(albedo.rgb, ink * grain * k, coverage);
    pigment = coverage * (1.0 - gold);
    roughness = mix(roughness, ink_rough, coverage);
    metallic = mix(metallic, 0.55 * gold, coverage);
    vec2 carve = on_top ? atlas.gb * 2.0 - 1.0 : vec2(0.0);
    float cz = sqrt(max(1.0 - dot(carve, carve), 0.01));
    n = normalize(cotangent_frame(n, dp1, dp2, gdx, gdy) * vec3(carve, cz));
  }

  // 5. geometric specular anti-aliasing
  roughness = min(1.0, max(roughness, 0.0525) + max(max(ngdx.x, max(ngdx.y, ngdx.z)), max(ngdy.x, max(ngdy.y, ngdy.z))));

  // 6. diffuse and F0
  vec3 diffuse = albedo.rgb * (1.0 - metallic);
  vec3 f0 = mix(vec3(0.04), albedo.rgb, metallic);
  f0 = mix(f0, vec3(0.008), pigment);

  // 7. key light with shadow
  float s = shadow_factor(sc, sdx, sdy, flags);
  vec3 color = light(n, v, normalize(g.key_dir.xyz), g.key_color.xyz * g.key_dir.w * s, diffuse, f0, roughness);
  // 8. rim light
  color += light(n, v, normalize(g.rim_dir.xyz), g.rim_color.xyz * g.key_color.w, diffuse, f0, roughness);
  // 9. event point light (none between events: its term is then exactly zero)
  if (g.event_color.w != 0.0) {
    vec3 lp = vec3(0.0, EVENT_LIGHT_HEIGHT, 0.0) - v_world;
    float d = length(lp);
    float w = clamp(1.0 - pow(d / EVENT_LIGHT_RANGE, 4.0), 0.0, 1.0);
    float att = w * w / max(d * d, 0.01);
    color += light(n, v, lp / max(d, 1e-12), g.event_color.xyz * g.event_color.w * att, diffuse, f0, roughness);
  }
  // 10. cinematic key and point lights
  if (g.cine_key.w > 0.0)
    color += light(n, v, normalize(g.cine_key.xyz), g.cine_key_color.xyz * g.cine_key.w, diffuse, f0, roughness);
  if (g.cine_point.w > 0.0) {
    vec3 lp = g.cine_point.xyz - v_world;
    float d = length(lp);
    float falloff = 1.0 / max(pow(d, g.cine_misc.x), 0.01);
    if (g.cine_point_color.w > 0.0) {
      float w = clamp(1.0 - pow(d / g.cine_point_color.w, 4.0), 0.0, 1.0);
      falloff *= w * w;
    }
    color += light(n, v, lp / max(d, 1e-12), g.cine_point_color.xyz * g.cine_point.w * falloff, diffuse, f0, roughness);
  }
  // 11. hemisphere light
  float h = clamp(n.y * 0.5 + 0.5, 0.0, 1.0);
  color += diffuse * mix(g.hemi_ground.xyz, g.hemi_sky.xyz, h) * g.rim_color.w / PI;
  // 12. room image-based lighting
  color += room_ibl(n, v, f0, diffuse, roughness, g.hemi_ground.w * uintBitsToFloat(m.params.y) * ibl_scale);
  // 13. event glow and board carving glow
  if ((flags & FLAG_EVENT_GLOW) != 0u) color += g.event_color.xyz * g.event_params.x;
  if ((flags & FLAG_BOARD_SURFACE) != 0u) {
    float edge = max(abs(2.0 * v_uv.x - 1.0), abs(2.0 * v_uv.y - 1.0));
    float rim_zone = smoothstep(0.74, 0.82, edge) * (1.0 - smoothstep(0.98, 1.0, edge));
    vec3 c0 = base_sample.rgb;
    vec3 cr = textureGrad(base_tex, v_uv + vec2(0.0015, 0.0), duv1, duv2).rgb;
    vec3 cb = textureGrad(base_tex, v_uv + vec2(0.0, 0.0015), duv1, duv2).rgb;
    float relief = length(c0 - cr) + length(c0 - cb);
    float carving = clamp(6.0 * relief, 0.0, 1.0) * rim_zone;
    float travel = 0.6 + 0.4 * sin(24.0 * v_uv.x + 17.0 * v_uv.y - 2.0 * g.event_params.z);
    color += g.event_color.xyz * carving * g.event_params.y * travel;
  }
  // 14. emissive
  vec3 emissive = m.emis_metal.xyz;
  if ((flags & FLAG_EMISSIVE_MAP) != 0u) emissive *= base_sample.rgb;
  color += emissive;
  // 15. fog
  float fd = g.cam.w * v_depth;
  color = mix(color, g.fog_color.xyz, clamp(1.0 - exp(-fd * fd), 0.0, 1.0));
  // 16. tone mapping
  vec3 col = aces_fit(color * g.hemi_sky.w / 0.6);
  // 17. output conversion
  {{TO_OUTPUT}}
  o_color = vec4(col, albedo.a);
}
void main() { fs_main(); }
#endif
