// The signed-in start-up's first request, sent while the page is still loading.
import { sendEarly } from '../net/earlyRequest';

sendEarly('/bootstrap');
