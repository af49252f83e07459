// The animation features the overlays' motion components load, in a chunk of their own, when an
// overlay first opens.
export const overlayMotionFeatures = () => import("./motionFeatures").then((module) => module.default);
