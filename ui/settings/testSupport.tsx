// Mounts settings views on a signed-in store built on fakes (REST, gateway,
// host platform, voice engine), for the component tests of this folder.
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { makeUser } from '../../model/fixtures';
import type { StoreApi } from '../../state/ports';
import { signedIn } from '../../state/testSupport';
import { VoiceEngine } from '../../voice/engine';
import { FakeRoom } from '../../voice/testing/fakeRoom';
import { FakePlatform } from '../platform/fake';
import { setPlatform } from '../platform/platform';
import { SessionProvider } from '../session';

export interface MountOptions {
  api?: Partial<StoreApi>;
  prefs?: Record<string, string>;
  desktop?: boolean;
  update?: string | null;
}

export async function mountWithStore(view: ReactElement, opts: MountOptions = {}) {
  const platform = new FakePlatform({ isDesktop: opts.desktop ?? false, update: opts.update ?? null });
  setPlatform(platform);
  const engine = new VoiceEngine({
    createRoom: async (o) => new FakeRoom(o, 'me').asRoom(),
    gestureTarget: null,
  });
  const h = await signedIn(
    {},
    {
      me: makeUser({ id: 'me', name: 'Ana' }),
      api: opts.api,
      prefs: opts.prefs,
      call: { engine, platform, keyTarget: null },
    },
  );
  const user = userEvent.setup();
  const result = render(<SessionProvider store={h.store}>{view}</SessionProvider>);
  return { h, user, platform, result };
}
