// The animation features of the page's motion components, loaded at the page's first use
// (shared/firstUse): the first view is shown without animation, and views, menus and sheets animate
// from the first change on. A component that mounts before they are in takes its animation up when
// they arrive.
import { domAnimation } from "motion/react";

export default domAnimation;
