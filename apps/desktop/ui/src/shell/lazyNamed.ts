import { lazy, type ComponentType } from "react";

/** A component of a module loaded the first time it renders: the module's export of that name. */
export function lazyNamed<Name extends string, Props extends object>(
  load: () => Promise<Record<Name, ComponentType<Props>>>,
  name: Name,
) {
  return lazy(async () => ({ default: (await load())[name] }));
}
