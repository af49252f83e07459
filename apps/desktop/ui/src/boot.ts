// The page's entry. index.html already holds the frame, so the window can show it as soon as the
// document and its stylesheet are in; reading and running the interface's script first would hold
// that frame back by a third. So the script is asked for once the first frame is on screen (the frame
// after it has begun), or after a short while when the window draws no frames, as when it starts
// hidden.
let started = false;
function start() {
  if (started) return;
  started = true;
  void import("./main");
}
requestAnimationFrame(() => requestAnimationFrame(start));
setTimeout(start, 200);
