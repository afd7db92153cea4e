// What recording a shortcut changes besides the recorded action.
import {
  isKeyBinding,
  isMouseBinding,
  KEYBIND_ACTIONS,
  type Keybind,
  type KeybindAction,
  type Keybinds,
} from '../../voice/keybinds';

/** Whether two bindings fire on the same press. */
export function sameBinding(a: Keybind, b: unknown): boolean {
  if (isKeyBinding(a) && isKeyBinding(b))
    return a.key === b.key && !!a.ctrl === !!b.ctrl && !!a.alt === !!b.alt && !!a.shift === !!b.shift;
  if (isMouseBinding(a) && isMouseBinding(b)) return a.button === b.button;
  return false;
}

/**
 * The other actions that hold the same press as `binding`. The host keeps one
 * handler per system-wide combination, so a press bound to two actions would
 * run one of them with another program in front and both inside the window;
 * the new binding therefore takes the press over and these lose it.
 */
export function displacedBy(binds: Keybinds, action: KeybindAction, binding: Keybind): KeybindAction[] {
  return KEYBIND_ACTIONS.map((a) => a.action).filter(
    (other) => other !== action && sameBinding(binding, binds[other]),
  );
}

/** The text shown for an action's binding: its label, or "—" when unbound. */
export function bindingLabel(b: unknown): string {
  const label = (b as { label?: unknown } | undefined)?.label;
  return typeof label === 'string' && label !== '' ? label : '—';
}
