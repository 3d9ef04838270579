// Pixel-art smoothing: each window pixel looks at its game pixel's
// neighbours (p_factor window pixels apart) and, where two neighbours on one
// side agree, rounds the staircase corner toward them.
uniform float p_factor;

float diff(vec3 a, vec3 b) { return dot(abs(a - b), vec3(1.0)); }

void main() {
  vec2 pos = gl_FragCoord.xy;
  float f = max(p_factor, 1.0);
  vec3 c = texture2DRect(p_rendertexture, pos).rgb;
  vec3 l = texture2DRect(p_rendertexture, pos - vec2(f, 0.0)).rgb;
  vec3 r = texture2DRect(p_rendertexture, pos + vec2(f, 0.0)).rgb;
  vec3 u = texture2DRect(p_rendertexture, pos + vec2(0.0, f)).rgb;
  vec3 d = texture2DRect(p_rendertexture, pos - vec2(0.0, f)).rgb;
  vec2 sub = fract(pos / f) - 0.5;
  vec3 result = c;
  if (diff(l, u) < 0.1 && diff(l, c) > 0.1 && sub.x < 0.0 && sub.y > 0.0) result = mix(c, l, 0.5);
  else if (diff(r, u) < 0.1 && diff(r, c) > 0.1 && sub.x > 0.0 && sub.y > 0.0) result = mix(c, r, 0.5);
  else if (diff(l, d) < 0.1 && diff(l, c) > 0.1 && sub.x < 0.0 && sub.y < 0.0) result = mix(c, l, 0.5);
  else if (diff(r, d) < 0.1 && diff(r, c) > 0.1 && sub.x > 0.0 && sub.y < 0.0) result = mix(c, r, 0.5);
  gl_FragColor = vec4(result, 1.0);
}
