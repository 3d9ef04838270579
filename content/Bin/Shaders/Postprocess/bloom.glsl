// Bright parts of the picture glow: a small cross blur of what is brighter
// than the threshold is added back.
void main() {
  vec2 pos = gl_FragCoord.xy;
  vec3 colour = texture2DRect(p_rendertexture, pos).rgb;
  vec3 glow = vec3(0.0);
  for (int i = -4; i <= 4; i++) {
    float w = 1.0 - abs(float(i)) / 5.0;
    vec3 h = texture2DRect(p_rendertexture, pos + vec2(float(i) * 2.0, 0.0)).rgb;
    vec3 v = texture2DRect(p_rendertexture, pos + vec2(0.0, float(i) * 2.0)).rgb;
    glow += w * (max(h - 0.7, 0.0) + max(v - 0.7, 0.0));
  }
  gl_FragColor = vec4(colour + glow * 0.25, 1.0);
}
