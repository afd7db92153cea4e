// Installs the voice half of the main window: the call state in the session
// store and the voice views in the layout's slots. Imported once by main.tsx
// before the store is created.
import { callExtension } from '../../state/call';
import { getPlatform } from '../platform/platform';
import { registerSlot, registerStoreExtension } from '../slots';
import { VoiceBar } from './VoiceBar';
import { VoiceRoom } from './VoiceRoom';

registerStoreExtension(callExtension({ platform: getPlatform() }));
registerSlot('voiceBar', VoiceBar);
registerSlot('voiceRoom', VoiceRoom);
