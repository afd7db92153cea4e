// The call's shortcuts: system-wide ones through the host and in-window key
// and mouse presses, both from the bindings in the call state.
import {
  isKeyBinding,
  isMouseBinding,
  isTypingTarget,
  KEYBIND_ACTIONS,
  keyMatches,
  type KeybindAction,
} from '../../voice/keybinds';
import type { CallContext } from './context';

interface Round {
  cancelled: boolean;
  unregister: Array<() => void>;
}

function releaseRound(r: Round): void {
  r.cancelled = true;
  for (const u of r.unregister.splice(0)) {
    try {
      u();
    } catch {
      // already released
    }
  }
}

export class Shortcuts {
  private round: Round = { cancelled: true, unregister: [] };
  private held = false;

  /**
   * @param run runs a bound action; looked up at press time so an old
   *   registration runs the current action.
   * @param keyTarget where in-window presses are watched (none when null).
   */
  constructor(
    private readonly ctx: CallContext,
    private readonly run: (action: KeybindAction) => void,
    private readonly keyTarget: EventTarget | null,
  ) {}

  start(): void {
    this.registerHotkeys();
    this.keyTarget?.addEventListener('keydown', this.onKey);
    this.keyTarget?.addEventListener('mousedown', this.onMouse);
  }

  dispose(): void {
    releaseRound(this.round);
    this.keyTarget?.removeEventListener('keydown', this.onKey);
    this.keyTarget?.removeEventListener('mousedown', this.onMouse);
  }

  /**
   * While held, no combination is registered system-wide: the system hands a
   * registered combination to its handler before the window sees it, so a
   * shortcut being recorded (say, moving a bound key to another action)
   * would run its action instead of reaching the recording.
   */
  hold(held: boolean): void {
    if (held === this.held) return;
    this.held = held;
    this.registerHotkeys();
  }

  /** Replaces every system-wide registration with the current bindings. */
  registerHotkeys(): void {
    releaseRound(this.round);
    const r: Round = { cancelled: false, unregister: [] };
    this.round = r;
    if (this.held) return;
    for (const [action, b] of this.boundActions()) {
      if (!isKeyBinding(b)) continue;
      let pending: Promise<() => void>;
      try {
        pending = this.ctx.platform.registerGlobalHotkey(b.accelerator, () => this.run(action));
      } catch {
        continue;
      }
      pending.then(
        (unregister) => {
          // A registration that lands after its round was replaced is released at once.
          if (r.cancelled) unregister();
          else r.unregister.push(unregister);
        },
        () => undefined,
      );
    }
  }

  // Only the known actions: a stored entry under any other name (an old or
  // hand-edited preference) must not hold a key system-wide or swallow it in
  // the window while running nothing.
  private boundActions(): Array<[KeybindAction, unknown]> {
    const binds = this.ctx.getState().call.keybinds;
    return KEYBIND_ACTIONS.map(({ action }) => [action, binds[action]]);
  }

  private readonly onKey = (ev: Event) => {
    const e = ev as KeyboardEvent;
    if (e.repeat || isTypingTarget(e.target)) return;
    for (const [action, b] of this.boundActions()) {
      if (isKeyBinding(b) && keyMatches(b, e)) {
        e.preventDefault();
        this.run(action);
      }
    }
  };

  private readonly onMouse = (ev: Event) => {
    const e = ev as MouseEvent;
    for (const [action, b] of this.boundActions()) {
      if (isMouseBinding(b) && b.button === e.button) {
        e.preventDefault();
        this.run(action);
      }
    }
  };
}
