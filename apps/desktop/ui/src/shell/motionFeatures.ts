// The animation features of the overlays' motion components (the command menu, the add-job sheet),
// loaded when an overlay first opens: its panel mounts at its starting point and takes its animation up
// as soon as they arrive.
import { domAnimation } from "motion/react";

export default domAnimation;
