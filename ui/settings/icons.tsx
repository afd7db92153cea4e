// Icons of the settings pages, on the shell's 24-unit stroke grid.
import { Icon, type IconProps } from '../shell/icons';

export { IconDownload as Download } from '../shell/icons';
export { Camera, Leave as LogOut } from '../voice/icons';

type P = Pick<IconProps, 'size' | 'className'>;

export const Refresh = (p: P) => (
  <Icon {...p}>
    <path d="M20 11a8 8 0 0 0-14.9-3.5M4 4v4h4M4 13a8 8 0 0 0 14.9 3.5M20 20v-4h-4" />
  </Icon>
);
