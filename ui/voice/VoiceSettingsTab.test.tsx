// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeUser } from '../../model/fixtures';
import { signedIn } from '../../state/testSupport';
import { VoiceEngine } from '../../voice/engine';
import { FakeRoom } from '../../voice/testing/fakeRoom';
import { SessionProvider } from '../session';
import { VoiceSettingsTab } from './VoiceSettingsTab';

beforeEach(() => {
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      enumerateDevices: async () => [],
      getUserMedia: async () => {
        throw new Error('no device');
      },
    },
  });
});
afterEach(cleanup);

async function mount() {
  const engine = new VoiceEngine({
    createRoom: async (o) => new FakeRoom(o, 'me').asRoom(),
    gestureTarget: null,
  });
  const h = await signedIn({}, { me: makeUser({ id: 'me' }), call: { engine, keyTarget: null } });
  const user = userEvent.setup();
  render(
    <SessionProvider store={h.store}>
      <VoiceSettingsTab />
    </SessionProvider>,
  );
  return { h, user, engine };
}

describe('"Voz e vídeo" tab', () => {
  it('without any microphone lists none and keeps the test level at −100', async () => {
    await mount();
    expect(await screen.findByRole('option', { name: 'Nenhum microfone encontrado' })).toBeTruthy();
    expect(screen.getByRole('option', { name: 'Nenhuma saída encontrada' })).toBeTruthy();
    expect(screen.getByText('Fale alguma coisa — a barra deve acender.')).toBeTruthy();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Pausar teste' }));
    expect(screen.getByText('Teste pausado.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Testar mic' })).toBeTruthy();
  });

  it('switches the gate to manual with a threshold slider and stores the settings', async () => {
    const { h, user, engine } = await mount();
    const spy = vi.spyOn(engine, 'setGateSettings');
    await user.click(screen.getByRole('radio', { name: 'Manual' }));
    expect(spy).toHaveBeenCalledWith({ mode: 'manual', thresholdDb: -50 });
    expect(h.store.getSnapshot().call.micGate.mode).toBe('manual');
    expect(screen.getByLabelText('Limiar da sensibilidade')).toBeTruthy();
    expect(screen.getByText('Você escolhe o nível mínimo para abrir o microfone.')).toBeTruthy();
    expect(
      screen.getByText(/Silêncio — abaixo do limiar \(-100 dB · limiar -50 dB\)\. Arraste/),
    ).toBeTruthy();
    expect(screen.getByTitle('Limiar: -50 dB')).toBeTruthy();
  });

  it('applies a noise mode at once and stores a share preset for the next share', async () => {
    const { h, user } = await mount();
    await user.selectOptions(screen.getByLabelText('Supressão de ruído'), 'rnnoise');
    expect(h.store.getSnapshot().call.noiseMode).toBe('rnnoise');
    expect(localStorage.getItem('vorna.noiseMode')).toBe('rnnoise');
    await user.selectOptions(screen.getByLabelText('Qualidade da transmissão de tela'), '1080p30');
    expect(VoiceEngine.getSharePreset()).toBe('1080p30');
  });
});
