// The user's settings: account, voice and video, shortcuts, appearance, about
// and signing out, on the settings frame.
import { useState } from 'react';
import type { KeybindAction } from '../../voice/keybinds';
import { VoiceSettingsTab } from '../voice/VoiceSettingsTab';
import { AboutTab } from './AboutTab';
import { AccountTab } from './AccountTab';
import { AppearanceTab } from './AppearanceTab';
import { BindsTab } from './BindsTab';
import { LogoutTab } from './LogoutTab';
import { SettingsFrame, type SettingsSection } from './SettingsFrame';
import './pages.css';

export type SettingsSectionId = 'account' | 'voice' | 'binds' | 'appearance' | 'about' | 'logout';

export const SETTINGS_SECTIONS: ReadonlyArray<SettingsSection<SettingsSectionId>> = [
  { id: 'account', label: 'Minha conta' },
  { id: 'voice', label: 'Voz e vídeo' },
  { id: 'binds', label: 'Atalhos' },
  { id: 'appearance', label: 'Aparência' },
  { id: 'about', label: 'Sobre' },
  { id: 'logout', label: 'Sair da conta', danger: true, separatorBefore: true },
];

export interface SettingsDialogProps {
  open: boolean;
  onClose: () => void;
}

export function SettingsDialog({ open, onClose }: SettingsDialogProps) {
  const [active, setActive] = useState<SettingsSectionId>('account');
  const [recording, setRecording] = useState<KeybindAction | null>(null);
  // Every opening starts on the account page with nothing being recorded.
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setActive('account');
    setRecording(null);
  }
  const choose = (id: SettingsSectionId) => {
    setActive(id);
    setRecording(null);
  };
  return (
    <SettingsFrame
      open={open}
      onClose={onClose}
      title="Configurações"
      sections={SETTINGS_SECTIONS}
      active={active}
      onSelect={choose}
      holdEscape={recording !== null}
    >
      <Page key={active} id={active} recording={recording} onRecording={setRecording} onClose={onClose} />
    </SettingsFrame>
  );
}

function Page({
  id,
  recording,
  onRecording,
  onClose,
}: {
  id: SettingsSectionId;
  recording: KeybindAction | null;
  onRecording: (a: KeybindAction | null) => void;
  onClose: () => void;
}) {
  switch (id) {
    case 'account':
      return <AccountTab />;
    case 'voice':
      return <VoiceSettingsTab />;
    case 'binds':
      return <BindsTab recording={recording} onRecording={onRecording} />;
    case 'appearance':
      return <AppearanceTab />;
    case 'about':
      return <AboutTab />;
    case 'logout':
      return <LogoutTab onClose={onClose} />;
    default:
      return assertNever(id);
  }
}

function assertNever(x: never): never {
  throw new Error(`seção desconhecida: ${String(x)}`);
}
