// Low health: the picture drains of colour and darkens at the edges as
// p_intensity rises; a hit flashes red by p_red_intensity.
uniform float p_intensity;
uniform float p_red_intensity;

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec3 colour = texture2DRect(p_rendertexture, pos).rgb;
  float grey = dot(colour, vec3(0.299, 0.587, 0.114));
  float pulse = 0.85 + 0.15 * p_time_bounce;
  vec3 drained = mix(colour, vec3(grey), 0.7 * p_intensity);
  vec2 centred = pos / p_windowsize - 0.5;
  float vignette = 1.0 - p_intensity * pulse * smoothstep(0.25, 0.75, length(centred));
  vec3 result = drained * vignette;
  result = mix(result, vec3(0.55, 0.11, 0.14), clamp(p_red_intensity, 0.0, 1.0) * 0.45 * length(centred) * 2.0);
  gl_FragColor = vec4(result, 1.0);
}
