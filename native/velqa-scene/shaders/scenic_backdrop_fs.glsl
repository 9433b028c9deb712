layout(binding = 0) uniform sampler2D picture;
layout(std140, binding = 2) uniform Frame { vec4 frame; vec4 light; } u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
void main() {
  vec2 uv = (v_uv - u.frame.xy) / u.frame.zw;
  // sRGB (14, 25, 22) in linear light.
  vec3 c = vec3(0.0044, 0.0097, 0.0080);
  if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)))) c = texture(picture, uv).rgb;
  c *= u.light.x;
$ENCODE
  o_colour = vec4(c, 1.0);
}
