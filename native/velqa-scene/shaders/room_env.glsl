const float CUBEUV_MIN_MIP = 4.0;
const float CUBEUV_MIN_TILE = 16.0;

float cubeuv_max_mip() { return log2(float(textureSize(room_env, 0).x) / 3.0); }

float cubeuv_face(vec3 d) {
  vec3 a = abs(d);
  if (a.x > a.y && a.x > a.z) return d.x < 0.0 ? 3.0 : 0.0;
  if (a.y > a.z) return d.y < 0.0 ? 4.0 : 1.0;
  return d.z < 0.0 ? 5.0 : 2.0;
}

vec2 cubeuv_face_uv(vec3 d, float face) {
  vec2 uv;
  if (face == 0.0) uv = vec2(d.z, d.y) / abs(d.x);
  else if (face == 1.0) uv = vec2(-d.x, -d.z) / abs(d.y);
  else if (face == 2.0) uv = vec2(-d.x, d.y) / abs(d.z);
  else if (face == 3.0) uv = vec2(-d.z, d.y) / abs(d.x);
  else if (face == 4.0) uv = vec2(-d.x, d.z) / abs(d.y);
  else uv = vec2(d.x, d.y) / abs(d.z);
  return 0.5 * (uv + 1.0);
}

vec3 cubeuv_sample(vec3 d, float mip_level) {
  float face = cubeuv_face(d);
  float filter_index = max(CUBEUV_MIN_MIP - mip_level, 0.0);
  float mip = max(mip_level, CUBEUV_MIN_MIP);
  float face_size = exp2(mip);
  // One texel of border around every face.
  vec2 uv = cubeuv_face_uv(d, face) * (face_size - 2.0) + 1.0;
  if (face > 2.0) {
    uv.y += face_size;
    face -= 3.0;
  }
  uv.x += face * face_size;
  uv.x += filter_index * 3.0 * CUBEUV_MIN_TILE;
  uv.y += 4.0 * (exp2(cubeuv_max_mip()) - face_size);
  vec2 size = vec2(textureSize(room_env, 0));
  return textureLod(room_env, uv / size, 0.0).rgb;
}

float cubeuv_mip(float r) {
  float mip;
  if (r >= 0.8) mip = (1.0 - r) / 0.2 - 2.0;
  else if (r >= 0.4) mip = (0.8 - r) * 3.0 / 0.4 - 1.0;
  else if (r >= 0.305) mip = (0.4 - r) / 0.095 + 2.0;
  else if (r >= 0.21) mip = (0.305 - r) / 0.095 + 3.0;
  else mip = -2.0 * log2(1.16 * r);
  return clamp(mip, -2.0, cubeuv_max_mip());
}

vec3 cubeuv_lookup(vec3 d, float roughness) {
  float mip = cubeuv_mip(roughness);
  float lo = floor(mip);
  float f = mip - lo;
  vec3 c0 = cubeuv_sample(d, lo);
  if (f == 0.0) return c0;
  return mix(c0, cubeuv_sample(d, lo + 1.0), f);
}

vec3 room_ibl(vec3 n, vec3 v, vec3 f0, vec3 diffuse, float roughness, float gain) {
  vec3 irradiance = cubeuv_lookup(n, 1.0);
  vec3 r = normalize(mix(reflect(-v, n), n, roughness * roughness));
  vec3 radiance = cubeuv_lookup(r, roughness);
  float nv = clamp(dot(n, v), 0.0, 1.0);
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 rr = roughness * c0 + c1;
  float a004 = min(rr.x * rr.x, exp2(-9.28 * nv)) * rr.x + rr.y;
  vec2 ab = vec2(-1.04, 1.04) * a004 + rr.zw;
  vec3 single = f0 * ab.x + ab.y;
  float ess = ab.x + ab.y;
  float ems = 1.0 - ess;
  vec3 favg = f0 + (1.0 - f0) * 0.047619;
  vec3 fms = single * favg / (1.0 - ems * favg);
  vec3 multiple = fms * ems;
  vec3 total = single + multiple;
  vec3 lambert = diffuse * (1.0 - max(total.r, max(total.g, total.b)));
  return (radiance * single + (multiple + lambert) * irradiance) * gain;
}
