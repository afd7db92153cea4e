// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { installDragAreas, type HostChannel } from './desktop';
import { DRAG_AREA_ATTR } from './platform';

function recorder(): HostChannel & { commands: string[] } {
  const commands: string[] = [];
  return {
    commands,
    call: async (command: string) => {
      commands.push(command);
      return null;
    },
    onEvent: () => {},
  };
}

describe('drag areas', () => {
  function setup() {
    const doc = document.implementation.createHTMLDocument('t');
    doc.body.innerHTML = `
      <header id="bar" ${DRAG_AREA_ATTR}>
        <span id="name" ${DRAG_AREA_ATTR}>Velicor</span>
        <span id="plain">texto</span>
        <button id="btn">x</button>
        <button id="marked-btn" ${DRAG_AREA_ATTR}>y</button>
      </header>`;
    const channel = recorder();
    installDragAreas(doc, channel);
    const press = (id: string, init: MouseEventInit = {}, at?: number) => {
      const ev = new MouseEvent('mousedown', {
        bubbles: true,
        cancelable: true,
        button: 0,
        detail: 1,
        ...init,
      });
      if (at !== undefined) Object.defineProperty(ev, 'timeStamp', { value: at });
      doc.getElementById(id)!.dispatchEvent(ev);
      return ev;
    };
    return { channel, press };
  }

  it.each([
    { target: 'bar', init: {}, command: 'window.start_dragging' },
    { target: 'name', init: {}, command: 'window.start_dragging' },
    { target: 'marked-btn', init: {}, command: 'window.start_dragging' },
    { target: 'bar', init: { detail: 2 }, command: 'window.toggle_maximize' },
    { target: 'plain', init: {}, command: null },
    { target: 'btn', init: {}, command: null },
    { target: 'bar', init: { button: 2 }, command: null },
  ])('press on $target $init -> $command', ({ target, init, command }) => {
    const { channel, press } = setup();
    const ev = press(target, init);
    expect(channel.commands).toEqual(command ? [command] : []);
    expect(ev.defaultPrevented).toBe(!!command);
  });

  it.each([
    { name: 'two single presses in quick succession', gap: 200, dx: 0, second: 'window.toggle_maximize' },
    { name: 'presses far apart in time', gap: 800, dx: 0, second: 'window.start_dragging' },
    { name: 'presses far apart on screen', gap: 200, dx: 40, second: 'window.start_dragging' },
  ])('$name', ({ gap, dx, second }) => {
    const { channel, press } = setup();
    press('bar', { screenX: 100, screenY: 10 }, 1000);
    press('bar', { screenX: 100 + dx, screenY: 10 }, 1000 + gap);
    expect(channel.commands).toEqual(['window.start_dragging', second]);
    // A third press right after a double press starts over.
    press('bar', { screenX: 100 + dx, screenY: 10 }, 1000 + gap + 100);
    expect(channel.commands.at(-1)).toBe(
      second === 'window.toggle_maximize' ? 'window.start_dragging' : 'window.toggle_maximize',
    );
  });
});
