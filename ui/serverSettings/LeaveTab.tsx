// "Sair do servidor": choosing the section is the confirmation; the button leaves.
import { failureText } from '../friends/rules';
import { useSubmit } from '../common/useSubmit';
import { useSessionActions } from '../session';
import type { PageProps } from './rules';
import { PageHeading } from '../settings/SettingsFrame';

export function LeaveTab({ server }: PageProps) {
  const { leaveServer } = useSessionActions();
  // On success the server leaves the store and the dialog closes itself.
  const submit = useSubmit(failureText);
  return (
    <div className="st-page">
      <PageHeading
        title="Sair do servidor"
        hint="Você sai do servidor e de qualquer sala de voz dele. Dá para voltar com um convite."
      />
      {submit.error ? <p className="ss-error">{submit.error}</p> : null}
      <button
        type="button"
        className="st-btn-danger"
        disabled={submit.busy}
        onClick={() => void submit.run(() => leaveServer(server.id))}
      >
        {submit.busy ? 'Saindo…' : `Sair de ${server.name}`}
      </button>
    </div>
  );
}
