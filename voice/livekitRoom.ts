// The real media room. livekit-client is loaded the first time a room is
// created, so pages that never join voice never download it.
import type { Room } from 'livekit-client';
import type { LkLocalAudioTrack, LkRoom, RoomFactory } from './room';

// Compile-time guard: if a client upgrade changes what the engine relies on,
// this stops type-checking instead of failing at run time.
const roomFits: Room extends LkRoom ? true : false = true;
void roomFits;

const loadClient = () => import('livekit-client');

export const createLiveKitRoom: RoomFactory = async (options) => {
  const { Room } = await loadClient();
  return new Room(options) as LkRoom;
};

/** A microphone capture of our own, to be processed before it is published. */
export const createLiveKitMicTrack = async (options: MediaTrackConstraints): Promise<LkLocalAudioTrack> => {
  const { createLocalAudioTrack } = await loadClient();
  return (await createLocalAudioTrack(options)) as LkLocalAudioTrack;
};

/** Downloads and compiles livekit-client ahead of the first room. */
export const preloadLiveKit = (): Promise<void> => loadClient().then(() => undefined);
