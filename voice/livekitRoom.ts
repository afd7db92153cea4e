// The real media room. livekit-client is loaded the first time a room is
// created, so pages that never join voice never download it.
import type { Room } from 'livekit-client';
import type { LkRoom, RoomFactory } from './room';

// Compile-time guard: if a client upgrade changes what the engine relies on,
// this stops type-checking instead of failing at run time.
const roomFits: Room extends LkRoom ? true : false = true;
void roomFits;

export const createLiveKitRoom: RoomFactory = async (options) => {
  const { Room } = await import('livekit-client');
  return new Room(options) as LkRoom;
};
