// Icons of the server settings pages, on the shell's 24-unit stroke grid.
import { Icon, type IconProps } from '../shell/icons';

export { IconCheck as Check, IconCopy as Copy, IconCrown as Crown, IconPlus as Plus } from '../shell/icons';
export { Refresh } from '../settings/icons';

type P = Pick<IconProps, 'size' | 'className'>;

export const ArrowUp = (p: P) => (
  <Icon {...p}>
    <path d="M12 19V5M6 11l6-6 6 6" />
  </Icon>
);
export const ArrowDown = (p: P) => (
  <Icon {...p}>
    <path d="M12 5v14M6 13l6 6 6-6" />
  </Icon>
);
export const Trash = (p: P) => (
  <Icon {...p}>
    <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />
  </Icon>
);
