// Water and polished floors: inside the zone's rectangle (p_position is its
// top-left corner with y from the bottom edge, p_size its size) the picture
// above the zone is mirrored with a slow ripple and a blue tint.
void main() {
  vec2 pos = gl_FragCoord.xy;
  vec3 colour = texture2DRect(p_rendertexture, pos).rgb;
  float top = p_position.y;
  float bottom = p_position.y - p_size.y;
  if (pos.x >= p_position.x && pos.x < p_position.x + p_size.x && pos.y <= top && pos.y > bottom) {
    float depth = top - pos.y;
    vec2 mirrored = vec2(pos.x + sin(pos.y * 0.15 + p_time * 3.0) * 1.5, top + depth);
    vec3 reflected = texture2DRect(p_rendertexture, clamp(mirrored, vec2(0.0), p_windowsize - 1.0)).rgb;
    float fade = 0.45 * (1.0 - depth / max(p_size.y, 1.0));
    colour = mix(colour, reflected * vec3(0.8, 0.9, 1.1), fade);
  }
  gl_FragColor = vec4(colour, 1.0);
}
