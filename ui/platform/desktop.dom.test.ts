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
    const press = (id: string, init: MouseEventInit = {}) => {
      const ev = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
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
});
