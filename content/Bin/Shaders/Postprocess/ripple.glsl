// A shock ring spreading from p_position: p_shockparams holds the ring's
// sharpness, strength and width; p_intensity scales the push.
uniform vec3 p_shockparams;
uniform float p_intensity;

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec2 uv = pos / p_windowsize;
  vec2 centre = p_position / p_windowsize;
  float dist = distance(uv, centre);
  float radius = p_lifetimer * 0.6;
  vec2 at = uv;
  if (dist <= radius + p_shockparams.z && dist >= radius - p_shockparams.z) {
    float ring = dist - radius;
    float push = 1.0 - pow(abs(ring * p_shockparams.x), p_shockparams.y);
    vec2 dir = normalize(uv - centre + 0.0001);
    at = uv + dir * ring * push * p_intensity;
  }
  gl_FragColor = vec4(texture2DRect(p_rendertexture, at * p_windowsize).rgb, 1.0);
}
