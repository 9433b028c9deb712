vec4 cine_output(vec3 c, float a, bool encoded) {
  c = clamp(c, 0.0, 1.0);
  if (!encoded) c = srgb_decode(c);
  return vec4(c, clamp(a, 0.0, 1.0));
}
