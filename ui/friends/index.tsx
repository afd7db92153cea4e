// The home (conversations and friends) and the profile card. The friends
// screen and the card load on first use, so the page's cold start stays small.
import { lazy, Suspense } from 'react';
import { useSession } from '../session';

export { DmList } from './DmList';
export { HomeEmpty } from './HomeEmpty';
export { RoleChip } from './RoleChip';
export { ListSection } from './ListSection';

const FriendsViewLazy = lazy(() => import('./FriendsView').then((m) => ({ default: m.FriendsView })));
const ProfilePopoverLazy = lazy(() =>
  import('./ProfilePopover').then((m) => ({ default: m.ProfilePopover })),
);

export function FriendsScreen() {
  return (
    <Suspense fallback={null}>
      <FriendsViewLazy />
    </Suspense>
  );
}

/** The profile card's place above the layout; nothing is loaded until a card is asked for. */
export function ProfileLayer() {
  const open = useSession((s) => s.profileTarget !== null);
  return open ? (
    <Suspense fallback={null}>
      <ProfilePopoverLazy />
    </Suspense>
  ) : null;
}
