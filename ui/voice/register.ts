// Installs the voice views in the layout's slots. Imported once by main.tsx
// before the store is created. The call state itself is installed by the
// window's start-up, which hands it the platform: installing it here too ran
// two engines on one store, so every shortcut press toggled twice (no change)
// and every call sound played twice.
import { registerSlot } from '../slots';
import { VoiceBar } from './VoiceBar';
import { VoiceRoom } from './VoiceRoom';

registerSlot('voiceBar', VoiceBar);
registerSlot('voiceRoom', VoiceRoom);
