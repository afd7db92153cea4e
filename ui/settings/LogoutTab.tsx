// "Sair da conta": choosing the section is the confirmation; the button signs out.
import { useSession, useSessionActions } from '../session';
import { LogOut } from './icons';
import { PageHeading } from './SettingsFrame';

export function LogoutTab({ onClose }: { onClose: () => void }) {
  const name = useSession((s) => s.user?.name ?? null);
  const { logout } = useSessionActions();
  return (
    <div className="st-page">
      <PageHeading title="Sair da conta" hint="Você sai da conta neste aparelho; a chamada é encerrada." />
      <button
        type="button"
        className="st-btn-danger"
        onClick={() => {
          onClose();
          void logout();
        }}
      >
        <LogOut size={16} />
        {name ? `Sair (${name})` : 'Sair'}
      </button>
    </div>
  );
}
