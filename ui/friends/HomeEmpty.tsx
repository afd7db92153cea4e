import { IconChat } from '../shell/icons';
import './friends.css';

/** The home with no conversation selected. */
export function HomeEmpty() {
  return (
    <div className="empty-state">
      <IconChat size={40} />
      <div className="empty-title">Suas conversas</div>
      <div className="empty-text home-empty-text">
        Clique no nome de alguém em qualquer lugar e escolha “Mensagem” para conversar em particular.
      </div>
    </div>
  );
}
