// The animation features of the page's motion components, loaded once the first view has drawn: the first
// view is shown without animation, and views, menus and sheets animate only from the first change on.
import { domAnimation } from "motion/react";

export default domAnimation;
