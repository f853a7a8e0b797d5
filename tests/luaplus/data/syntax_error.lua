Broken = {
  1, 2,
